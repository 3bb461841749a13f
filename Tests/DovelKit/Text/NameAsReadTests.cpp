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
       }) {
    EXPECT_EQ(nameAsRead(a), nameAsRead(b)) << a << " | " << b;
  }
  for (auto [a, b] : std::vector<std::pair<std::string, std::string>>{
           {"notes1", "notes2"}, {"Cafe", "Caf\u00e9"}, {"My Clock", "MyClock"}, {"", "x"}}) {
    EXPECT_NE(nameAsRead(a), nameAsRead(b)) << a << " | " << b;
  }
  EXPECT_EQ(nameAsRead(" \u200b "), "");
}

}  // namespace
}  // namespace dovel
