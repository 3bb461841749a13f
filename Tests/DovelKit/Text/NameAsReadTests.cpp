#include "DovelKit/Text/TextEquality.hpp"

#include <chrono>

#include <gtest/gtest.h>

#include "DovelKit/Text/UnseenCharacters.hpp"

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
           // Marks in either order of their classes, one of them folding to a letter.
           {"m\u0301\u0345", "m\u0345\u0301"},
           {"\u1f84", "\u03b1\u0313\u0345\u0301"},  // alpha with a breathing, an accent and a subscript iota
           {"\u1f8c", "\u03b1\u0345\u0313\u0301"},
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
           {"\u1f84", "\u1f04"},                                // with and without the subscript iota
           {"m\u0301\u0345", "m\u0345"},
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

std::string repeated(std::string_view piece, std::size_t times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// However many marks stand on one letter, texts that are the same after
// normalising (marks of different classes in either order) are one name;
// marks of one class keep their order, which tells two apart.
TEST(NameAsRead, CanonicallyEqualNamesAreOneNamePastAnyRunOfMarks) {
  const auto acutes = repeated("\u0301", 30);
  for (auto [a, b] : std::vector<std::pair<std::string, std::string>>{
           {"a\u0316" + acutes + " twin", "a" + acutes + "\u0316 twin"},
           {"a\u0316" + acutes + acutes + acutes, "a" + acutes + acutes + "\u0316" + acutes},
           {"\u00e1" + acutes + "\u0316", "a\u0316\u0301" + acutes},  // a run that starts inside a letter
           {"A\u0316" + acutes + "\u0345", "a" + acutes + "\u0316\u0345"},
           {"a" + repeated("\u0f73", 20) + "\u0316", "a\u0316" + repeated("\u0f71\u0f72", 20)},
       }) {
    EXPECT_EQ(nameAsRead(a), nameAsRead(b)) << a.size();
  }
  for (auto [a, b] : std::vector<std::pair<std::string, std::string>>{
           {"a\u0300" + acutes, "a" + acutes + "\u0300"},  // one class: the order shows
           {"a" + acutes + "\u0301", "a" + acutes},
       }) {
    EXPECT_NE(nameAsRead(a), nameAsRead(b)) << a.size();
  }
}

// Long runs of what joins, breaks lines or marks a letter are read in one pass: each case
// takes milliseconds, and a reader that looked over the run again for each
// of its characters would take minutes, far past the deadline.
TEST(NameAsRead, LongRunsAreReadInOnePass) {
  const auto joiners = repeated("\u200d", 80'000);
  const struct {
    std::string name;
    std::string read;
  } cases[] = {
      {"a" + joiners, "a"},
      {"a" + repeated("\u2028", 300'000) + "b", "a b"},
      {"\u0644" + joiners + "\u0644", "\u0644\u0644"},       // letters that join anyway
      {"\u0644" + joiners + "a", "\u0644" + joiners + "a"},  // each joiner gives the letter its joined form
      {"\U0001f3f4" + repeated("\U000e0067", 80'000), "\U0001f3f4" + repeated("\U000e0067", 80'000)},
      {repeated("\u200d", 350'000), ""},  // a mebibyte of joiners
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (const auto& [name, read] : cases) EXPECT_EQ(nameAsRead(name), read) << name.substr(0, 12);
  // Marks that take turns in their order, as typed and as a letter decomposes.
  for (const auto& marks : {repeated("\u0301\u0316", 40'000), repeated("\u0f73", 40'000)}) {
    EXPECT_EQ(nameAsRead("A" + marks), nameAsRead("a" + marks));
  }
  EXPECT_EQ(nameAsRead("a\u0301\u0316"), nameAsRead("a\u0316\u0301"));
  EXPECT_EQ(nameAsRead("a\u0316" + repeated("\u0301", 80'000)),
            nameAsRead("a" + repeated("\u0301", 80'000) + "\u0316"));
  EXPECT_EQ(unseenEscaped("a" + joiners, UnicodeEscape::text), "a" + repeated("\\u200d", 80'000));
  EXPECT_EQ(unseenEscaped(repeated("\u2028", 300'000), UnicodeEscape::json), repeated("\\u2028", 300'000));
  EXPECT_LT(std::chrono::steady_clock::now(), deadline);
}

}  // namespace
}  // namespace dovel
