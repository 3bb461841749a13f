// The translucent cards over a flat background, drawn as the screenshot
// tool draws them: their shadow lies around them, never under them, so a
// card is one colour from its top edge to its bottom.
#include <QFile>

#include <gtest/gtest.h>

#include "Dovel/screenshot/ViewShot.hpp"
#include "support/Dovel/QtApplication.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TemporaryFolder.hpp"

namespace dovel::test {
namespace {

constexpr char cards[] = R"(
import QtQuick
import Dovel

Rectangle {
    color: Theme.bg

    DeviceTile {
        x: 20
        y: 20
        deviceId: "desk"
        name: "Desk"
        connected: false
    }
    GalleryCard {
        x: 20
        y: 200
        width: 300
        height: 60
    }
}
)";

int distance(const QColor& a, const QColor& b) {
  return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

TEST(CardShadows, ACardShowsNoShadowThroughItAndCastsOneBelowIt) {
  qtApplication();
  TemporaryFolder home{"dovel-cards"};
  ScopedEnvironment dataHome{"XDG_DATA_HOME", (home.path() / "data").string()};
  const QString scene = QString::fromStdString((home.path() / "Cards.qml").string());
  QFile file(scene);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(cards);
  file.close();

  struct Card {
    const char* what;
    int x, top, height;
  };
  for (const bool dark : {false, true}) {
    const QImage shot = renderViewShot({.view = viewUrl(scene.toStdString()), .size = {420, 320}, .dark = dark});
    ASSERT_FALSE(shot.isNull());
    for (const auto& [what, x, top, height] : {Card{"device tile", 40, 20, 120}, Card{"gallery card", 200, 200, 60}}) {
      const auto look = std::string(what) + (dark ? " dark" : " light");
      // Just inside the top edge, and well below it: the same glass.
      EXPECT_LE(distance(shot.pixelColor(x, top + 2), shot.pixelColor(x, top + height - 8)), 1) << look;
      // Below the card the shadow darkens the background.
      EXPECT_GT(distance(shot.pixelColor(x, top + height + 2), shot.pixelColor(x, top + height + 40)), 4) << look;
    }
  }
}

}  // namespace
}  // namespace dovel::test
