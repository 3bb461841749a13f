// The device strip over the controller's own hub: each tile shows the tint
// and the connection of its row in the paired-device model, and follows
// them when a tint is chosen or a channel closes.
#include <QColor>
#include <QQuickItem>

#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "Dovel/Theme/ThemeColors.hpp"
#include "DovelKit/Theme/DovelPalette.hpp"
#include "support/Dovel/PopulatedWindowFixture.hpp"
#include "support/Dovel/RootViewWindow.hpp"
#include "support/Eventually.hpp"

namespace dovel::test {
namespace {

class DeviceStrip : public PopulatedWindowFixture {
 protected:
  QObject* tile(const char* deviceId) { return view->find(QString("tile-") + deviceId); }
  QColor tintOf(const char* deviceId) { return tile(deviceId)->property("tint").value<QColor>(); }
  bool connected(const char* deviceId) { return tile(deviceId)->property("connected").toBool(); }

  void refresh() {
    bool refreshed = false;
    controller().core.refresh([&] { refreshed = true; });
    ASSERT_TRUE(runtime.waitUntil([&] { return refreshed; }));
  }
};

TEST_F(DeviceStrip, TilesShowTheirRowsTintAndConnectionAndFollowThem) {
  // Desk chose Navy; the others keep the tint a new pairing gets.
  EXPECT_EQ(tintOf("desk"), themeBirdColor(3, false));
  EXPECT_EQ(tintOf("hall"), themeBirdColor(DovelPalette::defaultBirdIndex, false));
  EXPECT_TRUE(connected("kitchen"));
  EXPECT_TRUE(connected("desk"));
  EXPECT_FALSE(connected("hall"));

  // The menu gets the tile's colour index, and no tints while it is offline.
  QMetaObject::invokeMethod(tile("hall"), "menuRequested", Q_ARG(qreal, 10), Q_ARG(qreal, 10));
  RootViewWindow::settle();
  auto* menu = view->find("deviceMenu");
  EXPECT_EQ(menu->property("colorIndex").toInt(), DovelPalette::defaultBirdIndex);
  EXPECT_FALSE(view->find("birdColor")->property("enabled").toBool());
  QMetaObject::invokeMethod(menu, "close");

  bool tinted = false;
  controller().devices.setBirdColor("kitchen", 5, [&] { tinted = true; });
  ASSERT_TRUE(runtime.waitUntil([&] { return tinted; }));
  devices[1]->disconnect();
  ASSERT_TRUE(eventually([&] {
    refresh();
    return !controller().devices.connectedDeviceIds().value().contains("desk");
  }));
  RootViewWindow::settle();
  EXPECT_EQ(tintOf("kitchen"), themeBirdColor(5, false));
  EXPECT_FALSE(connected("desk"));
  EXPECT_TRUE(connected("kitchen"));
}

}  // namespace
}  // namespace dovel::test
