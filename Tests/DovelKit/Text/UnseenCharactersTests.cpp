#include "DovelKit/Text/UnseenCharacters.hpp"

#include <gtest/gtest.h>

namespace dovel {
namespace {

TEST(UnseenCharacters, WhatShowsNothingIsEscapedAndWhatIsDrawnOrStyledStays) {
  for (auto [text, escaped] : std::vector<std::pair<std::string, std::string>>{
           {"Notes\u200c", "Notes\\u200c"},
           {"No\u200dtes\ufe0f", "No\\u200dtes\\ufe0f"},   // a style selector on a letter with no emoji style
           {"Jo\u200diner", "Jo\\u200diner"},              // a lone joiner between letters
           {"\ufe0fNotes", "\\ufe0fNotes"},                // a selector with nothing before it to style
           {"\u2764\ufe0f\ufe0f", "\u2764\ufe0f\\ufe0f"},  // a second selector styles nothing
           {"\u202eNotes\u2028", "\\u202eNotes\\u2028"},
           {"A\U00013430B", "A\\U00013430B"},  // one code point past U+FFFF
           {"\u2600\ufe0f Weather", "\u2600\ufe0f Weather"},
           {"I \u2764\ufe0f it", "I \u2764\ufe0f it"},
           {"1\ufe0f\u20e3 #\ufe0f\u20e3", "1\ufe0f\u20e3 #\ufe0f\u20e3"},            // keycaps
           {"\U0001f44d\U0001f3fd", "\U0001f44d\U0001f3fd"},                          // a skin tone
           {"\U0001f468\u200d\U0001f469", "\U0001f468\u200d\U0001f469"},              // two faces as one
           {"\U0001f3f3\ufe0f\u200d\U0001f308", "\U0001f3f3\ufe0f\u200d\U0001f308"},  // a rainbow flag
           {"\U0001f3f4\U000e0067\U000e0062\U000e007f", "\U0001f3f4\U000e0067\U000e0062\U000e007f"},  // tags
           {"\u845b\U000e0100", "\u845b\U000e0100"},  // an ideograph's glyph variant
           {"\u0645\u06cc\u200c\u062e", "\u0645\u06cc\u200c\u062e"},
           {"Caf\u00e9 \u2764 \xff", "Caf\u00e9 \u2764 \xff"},  // a byte that is not UTF-8 stays
       }) {
    EXPECT_EQ(unseenEscaped(text, UnicodeEscape::text), escaped) << text;
  }
}

TEST(UnseenCharacters, JSONFormWritesASurrogatePairPastUFFFF) {
  EXPECT_EQ(unseenEscaped("\"A\U00013430\u200bB\"", UnicodeEscape::json), "\"A\\ud80d\\udc30\\u200bB\"");
}

}  // namespace
}  // namespace dovel
