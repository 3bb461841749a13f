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
           {"Clock", "\u200eClock\u200f\u061c"},                        // direction marks
           {"Clock", "Clo\u2060ck\ufeff"},                              // a word joiner, a byte-order mark
           {"My Clock", "My\u2800Clock"},                               // a blank braille pattern
           {"My Clock", "My\u2028Clock\u2029"},                         // line and paragraph separators
           {"Notes", "Notes\u200c"},                                    // a non-joiner that parts nothing
           {"Notes", "No\u200dtes"},                                    // a joiner that joins nothing
           {"Notes", "Notes\ufe0f"},                                    // a style selector with no style to pick
           {"Notes", "\ufff9Notes\ufffa\ufffb"},                        // interlinear annotation marks
           {"\U00013000\U00013001", "\U00013000\U00013430\U00013001"},  // a hieroglyph format control
           {"\u2764", "\u2764\ufe0f"},                                  // a heart, emoji style
           {"\u2764\ufe0f", "\u2764\ufe0e"},                            // emoji and text style
           {"1\ufe0f\u20e3", "1\u20e3"},                                // a keycap, either style
           {"\u845b\U000e0100", "\u845b"},                              // an ideograph's glyph variant
           {"\U0001f468\u200d\u2764\ufe0f\u200d\U0001f468", "\U0001f468\u200d\u2764\u200d\U0001f468"},
           {"\u0648\u06cc", "\u0648\u200c\u06cc"},  // a non-joiner after a letter that never joins on
           {"Notes\U000e0067\U000e007f", "Notes"},  // tags with no flag to pick
           {"Notes", "Notes\U000e0001"},            // a language tag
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
           {"\U0001f3f4\U000e0067\U000e0062\U000e0065\U000e006e\U000e0067\U000e007f",
            "\U0001f3f4\U000e0067\U000e0062\U000e0073\U000e0063\U000e0074\U000e007f"},  // two flags
           {"\U0001f3f4\U000e0067\U000e0062\U000e0065\U000e006e\U000e0067\U000e007f", "\U0001f3f4"},
           {"\U0001f469\u200d\U0001f4bb", "\U0001f469\U0001f4bb"},        // a woman at a laptop, and the two
           {"\U0001f3f3\ufe0f\u200d\U0001f308", "\U0001f3f3\U0001f308"},  // a rainbow flag
           {"1\ufe0f\u20e3", "1"},                                        // a keycap, and its digit
           {"#\u20e3", "#"},
           {"\u0644\u200d", "\u0644"},                          // a joiner that gives a letter its joined form
           {"\u0915\u094d\u200d\u0937", "\u0915\u094d\u0937"},  // a half form, and the conjunct
           {"\u0915\u094d\u200c\u0937", "\u0915\u094d\u0937"},  // a visible virama, and the conjunct
           {"\u0d23\u0d4d\u200d", "\u0d23\u0d4d"},              // a chillu
           {"\u0712\u200c\u0712", "\u0712\u0712"},              // Syriac
           {"\u0600\u0661", "\u0661"},                          // the Arabic number sign shows
       }) {
    EXPECT_NE(nameAsRead(a), nameAsRead(b)) << a << " | " << b;
  }
  EXPECT_EQ(nameAsRead(" \u200b "), "");
}

TEST(NameAsRead, WhatShowsNothingReadsAsEmpty) {
  for (std::string blank : {"", " \t", "\u3000", "\u00a0", "\u2800", "\u3164", "\u200b", "\u200e\u200f\u061c", "\u200d",
                            "\ufe0f", " \u200c ", "\u2028", "\u2029", "\ufff9", "\ufffa\ufffb", "\U00013430",
                            "\U000e0067\U000e007f", "\u200d\u200d", "\ufe0f\u200d\ufe0f"}) {
    EXPECT_TRUE(readsAsEmpty(blank)) << blank;
  }
  for (std::string shown : {"x", "\U0001f4ca", "\u2764\ufe0f", "a\u200db", "\u0301", ".", "\u0600"}) {
    EXPECT_FALSE(readsAsEmpty(shown)) << shown;
  }
}

}  // namespace
}  // namespace dovel
