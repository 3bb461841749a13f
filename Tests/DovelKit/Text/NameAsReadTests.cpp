#include "DovelKit/Text/TextEquality.hpp"

#include <gtest/gtest.h>

namespace dovel {
namespace {

TEST(NameAsRead, NamesThatReadAlikeAreOneName) {
  for (auto [a, b] : std::vector<std::pair<std::string, std::string>>{
           {"notes1", "NOTES1"},
           {"Caf\u00e9", "Cafe\u0301"},  // composed and decomposed
           {"Caf\u00e9", "CAF\u00c9"},
           {"Clock", "Clock "},
           {"Clock", "\u00a0Clock\t"},                   // a no-break space, a tab
           {"Clock", "Cl\u200bock"},                     // a zero-width space
           {"Clock", "\uff23\uff4c\uff4f\uff43\uff4b"},  // full-width letters
           {"My  Clock", "my clock"},
           {"Stra\u00dfe", "STRASSE"},
           {"Clock", "\u200eClock\u200f\u061c"},  // direction marks
           {"Clock", "Clo\u2060ck\ufeff"},        // a word joiner, a byte-order mark
           {"My Clock", "My\u2800Clock"},         // a blank braille pattern
       }) {
    EXPECT_EQ(nameAsRead(a), nameAsRead(b)) << a << " | " << b;
  }
  // What joins glyphs or picks their style changes what is shown.
  for (auto [a, b] : std::vector<std::pair<std::string, std::string>>{
           {"notes1", "notes2"},
           {"Cafe", "Caf\u00e9"},
           {"My Clock", "MyClock"},
           {"", "x"},
           {"\U0001f468\u200d\U0001f469\u200d\U0001f467", "\U0001f468\U0001f469\U0001f467"},  // one family, three faces
           {"\u0645\u06cc\u200c\u062e\u0648\u0627\u0647\u0645",
            "\u0645\u06cc\u062e\u0648\u0627\u0647\u0645"},  // a non-joiner
           {"\u2764\ufe0f", "\u2764\ufe0e"},                // emoji and text style
           {"\U0001f3f4\U000e0067\U000e0062\U000e0065\U000e006e\U000e0067\U000e007f",
            "\U0001f3f4\U000e0067\U000e0062\U000e0073\U000e0063\U000e0074\U000e007f"},  // two flags
       }) {
    EXPECT_NE(nameAsRead(a), nameAsRead(b)) << a << " | " << b;
  }
  EXPECT_EQ(nameAsRead(" \u200b "), "");
}

TEST(NameAsRead, WhatShowsNothingReadsAsEmpty) {
  for (std::string blank : {"", " \t", "\u3000", "\u00a0", "\u2800", "\u3164", "\u200b", "\u200e\u200f\u061c", "\u200d",
                            "\ufe0f", " \u200c "}) {
    EXPECT_TRUE(readsAsEmpty(blank)) << blank;
  }
  for (std::string shown : {"x", "\U0001f4ca", "\u2764\ufe0f", "a\u200db", "\u0301", "."}) {
    EXPECT_FALSE(readsAsEmpty(shown)) << shown;
  }
}

}  // namespace
}  // namespace dovel
