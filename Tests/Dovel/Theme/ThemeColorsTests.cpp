/*
 * Checks the palette functions against literal colours: device tints wrapping into six for any
 * 64-bit index, the named colours per look, contrast of every text and fill pairing in both looks,
 * the dark scrim's dimming, and the fills under white text. Each test calls free functions
 * directly and shares no state with the others.
 */
#include "Dovel/Theme/ThemeColors.hpp"

#include <gtest/gtest.h>

#include "support/Dovel/Contrast.hpp"

namespace dovel {
namespace {

using test::contrast;

TEST(ThemeColors, DeviceTintsWrapIntoTheSixTintsForAnyIndex) {
  struct Case {
    std::int64_t index;
    bool dark;
    QColor expected;
  };
  // The index is reduced modulo 6 to a non-negative result: 6 and -6 give 0 (Green), while -1 and
  // -7 give 5 (Violet).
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

TEST(ThemeColors, EveryControlTextReadsOnItsFillInBothLooks) {
  struct Pair {
    const char* what;
    QColor text;
    QColor fill;
  };
  for (const bool dark : {false, true}) {
    const QColor ink = themeColor(DovelPalette::ink, dark);
    const QColor bg = themeColor(DovelPalette::bg, dark);
    const QColor surface = themeSurface(dark);
    // The chip colour below blends bg 13 % of the way toward the accent, channel by channel.
    const QColor accent = themeColor(DovelPalette::accent, dark);
    // A code chip: the accent at 13 % over bg.
    const QColor chip = QColor::fromRgbF(bg.redF() + (accent.redF() - bg.redF()) * 0.13F,
                                         bg.greenF() + (accent.greenF() - bg.greenF()) * 0.13F,
                                         bg.blueF() + (accent.blueF() - bg.blueF()) * 0.13F);
    // White text stands on themeFill, which takes no look argument, so the same fill serves in
    // both looks.
    for (const auto& [what, text, fill] : std::vector<Pair>{
             {"prominent button", Qt::white, themeFill(DovelPalette::accent)},
             {"prominent button, paired", Qt::white, themeFill(DovelPalette::green)},
             {"chosen menu item", Qt::white, themeFill(DovelPalette::accent)},
             {"standard button", ink, surface},
             {"menu item", ink, surface},
             {"destructive item", themeAccentText(dark), surface},
             {"accent text on the window", themeAccentText(dark), bg},
             {"code chip", themeAccentText(dark), chip},
             {"secondary text", themeColor(DovelPalette::muted, dark), bg},
             // The add tile's hovered caption stands on the window's bg.
             {"hovered Pair", dark ? QColor(Qt::white) : ink, bg},
         }) {
      // Every pairing must reach a ratio of at least 4.5; a failure names the pairing and the
      // look.
      EXPECT_GE(contrast(text, fill), 4.5) << what << (dark ? " dark" : " light");
    }
  }
}

// In the dark look, under a sheet or dialog, the window's rows read as
// inactive: the dimming leaves their text no clearer than secondary text.
// (In the light look the grey over the bright wood says it.)
TEST(ThemeColors, InTheDarkLookTheScrimLeavesTheWindowsTextNoClearerThanSecondaryText) {
  const QColor scrim = themeScrim(true);
  // Blends each channel toward the scrim's red channel by the scrim's alpha: with alpha 0.5 and
  // red 0, a channel of 0.8 becomes 0.4.
  const auto dimmed = [&](const QColor& color) {
    const auto channel = [&](float c) { return c * (1 - scrim.alphaF()) + scrim.redF() * scrim.alphaF(); };
    return QColor::fromRgbF(channel(color.redF()), channel(color.greenF()), channel(color.blueF()));
  };
  const QColor ink = themeColor(DovelPalette::ink, true);
  const QColor bg = themeColor(DovelPalette::bg, true);
  // Ink on bg, both under the scrim, must contrast no more than muted text does on bare bg.
  EXPECT_LE(contrast(dimmed(ink), dimmed(bg)), contrast(themeColor(DovelPalette::muted, true), bg));
}

TEST(ThemeColors, FillsUnderWhiteTextTakeTheDarkerShadeInBothLooks) {
  // The accent fill equals the light-look Crimson tint from the first test.
  EXPECT_EQ(themeFill(DovelPalette::accent), QColor(194, 20, 58));
  EXPECT_EQ(themeFill(DovelPalette::green), QColor(50, 120, 58));
}

}  // namespace
}  // namespace dovel
