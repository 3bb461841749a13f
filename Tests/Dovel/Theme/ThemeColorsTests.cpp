#include "Dovel/Theme/ThemeColors.hpp"

#include <gtest/gtest.h>

namespace dovel {
namespace {

TEST(ThemeColors, DeviceTintsWrapIntoTheSixTintsForAnyIndex) {
  struct Case {
    std::int64_t index;
    bool dark;
    QColor expected;
  };
  for (const auto& [index, dark, expected] : std::vector<Case>{
           {4, true, QColor(224, 67, 92)},   // Crimson
           {10, true, QColor(224, 67, 92)},  // 10 mod 6 = 4
           {4, false, QColor(194, 20, 58)},
           {6, false, QColor(46, 160, 67)},  // Green
           {0, true, QColor(50, 120, 58)},
           {-1, false, QColor(106, 45, 148)},  // counts back: Violet
           {-1, true, QColor(156, 92, 214)},
           {-6, false, QColor(46, 160, 67)},
           {-7, false, QColor(106, 45, 148)},
           {INT64_MIN, false, QColor(194, 20, 58)},  // −2^63 ≡ 4 (mod 6): Crimson, no overflow
       }) {
    EXPECT_EQ(themeBirdColor(index, dark), expected) << index << (dark ? " dark" : " light");
  }
}

TEST(ThemeColors, NamedColoursTakeTheTripleOfTheLook) {
  EXPECT_EQ(themeColor(DovelPalette::bg, false), QColor(240, 238, 230));
  EXPECT_EQ(themeColor(DovelPalette::bg, true), QColor(36, 29, 21));
  EXPECT_EQ(themeColor(DovelPalette::grain, true), QColor(58, 45, 31));
}

}  // namespace
}  // namespace dovel
