// The shell's pieces drawn as the screenshot tool draws them: the colours
// that land on screen in each look.
#include <gtest/gtest.h>

#include "Dovel/Theme/ThemeColors.hpp"
#include "Dovel/screenshot/ViewShot.hpp"
#include "support/Dovel/QtApplication.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TemporaryFolder.hpp"

namespace dovel::test {
namespace {

// Renders one scene file from the test scenes folder at 420 by 620 points in the chosen look, with
// XDG_DATA_HOME pointed into a fresh temporary folder while the render runs.
QImage shot(const char* scene, bool dark) {
  qtApplication();
  TemporaryFolder home{"dovel-shot"};
  ScopedEnvironment dataHome{"XDG_DATA_HOME", (home.path() / "data").string()};
  return renderViewShot({.view = viewUrl(std::string(DOVEL_SOURCE_DIR) + "/Tests/Dovel/screenshot/scenes/" + scene),
                         .size = {420, 620},
                         .dark = dark});
}

TEST(ViewShots, TheBackgroundIsBgWithAGrainAndTheBubbleTheAccentInEitherLook) {
  for (bool dark : {false, true}) {
    const QImage background = shot("Background.qml", dark);
    ASSERT_FALSE(background.isNull());
    const QColor bg = themeColor(DovelPalette::bg, dark);
    // Above the first grain line the background shows bare.
    EXPECT_EQ(background.pixelColor(0, 0), bg) << (dark ? "dark" : "light");
    // Counts the rows of column 10 that differ from bare bg; over 620 rows, more than 60 means a
    // grain line roughly every ten rows or closer.
    int grained = 0;
    for (int y = 0; y < background.height(); ++y) grained += background.pixelColor(10, y) != bg ? 1 : 0;
    EXPECT_GT(grained, 60) << "one grain line every few points down the window";

    const QImage bubble = shot("Bubble.qml", dark);
    ASSERT_FALSE(bubble.isNull());
    const QColor accent = themeColor(DovelPalette::accent, dark);
    // Each probe adds the same 84 and 120 to a point, so the three checks sample the body, the
    // caret and the space beside the caret from one origin.
    EXPECT_EQ(bubble.pixelColor(84 + 240, 120 + 95), accent) << "inside the body, clear of the hint's text";
    EXPECT_EQ(bubble.pixelColor(84 + 224, 120 + 3), accent) << "the caret near its tip";
    EXPECT_NE(bubble.pixelColor(84 + 100, 120 + 3), accent) << "beside the caret";
  }
}

}  // namespace
}  // namespace dovel::test
