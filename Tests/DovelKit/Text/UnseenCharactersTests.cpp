#include "DovelKit/Text/UnseenCharacters.hpp"

#include <gtest/gtest.h>

namespace dovel {
namespace {

TEST(UnseenCharacters, WhatShowsNothingIsEscapedAndTheRestStays) {
  for (auto [text, escaped] : std::vector<std::pair<std::string, std::string>>{
           {"Notes\u200c", "Notes\\u200c"},
           {"No\u200dtes\ufe0f", "No\\u200dtes\\ufe0f"},
           {"\u202eNotes\u2028", "\\u202eNotes\\u2028"},
           {"A\U00013430B", "A\\ud80d\\udc30B"},
           {"\U0001f468\u200d\U0001f469", "\U0001f468\u200d\U0001f469"},
           {"\u0645\u06cc\u200c\u062e", "\u0645\u06cc\u200c\u062e"},
           {"Caf\u00e9 \u2764 \xff", "Caf\u00e9 \u2764 \xff"},  // a byte that is not UTF-8 stays
       }) {
    EXPECT_EQ(unseenEscaped(text), escaped) << text;
  }
}

}  // namespace
}  // namespace dovel
