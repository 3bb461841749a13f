// The pairing sheet of the main window, opened with the "Pair" tile over
// the controller's own hub, a device made of the project's device client.
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

#include "DovelServer/Pairing/PairingService.hpp"
#include "support/Dovel/ControllerFixture.hpp"
#include "support/Dovel/KeyboardFocus.hpp"
#include "support/Dovel/Ports.hpp"
#include "support/Dovel/RootViewWindow.hpp"
#include "support/Dovel/TestDevice.hpp"
#include "support/StderrRecorder.hpp"

namespace dovel::test {
namespace {

class PairingSheet : public ControllerFixture {
 protected:
  // A device pairing with the hub's current offer, as a scan of the code would.
  std::unique_ptr<TestDevice> pairDevice(const std::string& deviceId) {
    auto& hub = controller();
    return std::make_unique<TestDevice>("https://127.0.0.1:" + std::to_string(hub.core.listeningPorts()->devicePort),
                                        hub.core.parts().credential->fingerprint,
                                        hub.core.parts().pairing->currentPairingToken(runtime.now()), deviceId);
  }

  // Clicks the item's centre in its window.
  static void click(QObject* object) {
    auto* item = qobject_cast<QQuickItem*>(object);
    ASSERT_TRUE(item && item->window());
    QTest::mouseClick(item->window(), Qt::LeftButton, {},
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
  }

  // Lets the controller's work and the view catch up.
  void settle() {
    runtime.drain();
    RootViewWindow::settle();
    runtime.drain();
    RootViewWindow::settle();
  }

  std::string headline(RootViewWindow& view) {
    return view.find("panel-headline")->property("text").toString().toStdString();
  }
};

// At a launch the window, and the sheet forced while the list of devices is
// still empty, come before the hub has read the devices stored earlier.
TEST_F(PairingSheet, AfterARelaunchPairShowsTheCodeAndASecondDeviceSucceeds) {
  lanAddresses = {"127.0.0.1"};
  startOnboarded();
  ASSERT_TRUE(pairDevice("kitchen")->paired());
  relaunch();

  controller().core.start();  // as showing the main window does, before the view shows
  RootViewWindow view(controller(), {{"hintDelayMs", 3'600'000}});  // no hint over the tiles
  ASSERT_TRUE(runtime.waitUntil([&] { return controller().devices.pairedDevices().value().size() == 1; }));
  settle();
  auto* sheet = view.find("pairingSheet");
  ASSERT_TRUE(sheet);
  EXPECT_FALSE(sheet->property("visible").toBool()) << "a device is paired: no forced sheet";

  click(view.find("addTile"));
  settle();
  ASSERT_TRUE(sheet->property("visible").toBool());
  EXPECT_EQ(headline(view), "Pair another device");
  EXPECT_TRUE(view.find("panel-instruction")->property("visible").toBool()) << "the code and what to do with it";

  auto second = pairDevice("desk");
  ASSERT_TRUE(second->paired());
  controller().core.refresh();
  ASSERT_TRUE(runtime.waitUntil([&] { return controller().devices.pairedDevices().value().size() == 2; }));
  settle();
  EXPECT_EQ(headline(view), "Device paired");

  // Opened again, the sheet waits for a further device.
  click(view.find("pairingDone"));
  settle();
  EXPECT_FALSE(sheet->property("visible").toBool());
  click(view.find("addTile"));
  settle();
  ASSERT_TRUE(sheet->property("visible").toBool());
  EXPECT_EQ(headline(view), "Pair another device");
}

// Switched offline, the hub closes its port: a code would lead a device to a
// refused connection, so the sheet says why there is none and how to go back,
// and its own button, worked by keys, goes online.
TEST_F(PairingSheet, WhileTheHubIsOfflineTheSheetShowsNoCodeAndSaysHowToGoOnline) {
  lanAddresses = {"127.0.0.1"};
  startOnboarded();
  RootViewWindow view(controller(), {{"hintDelayMs", 3'600'000}});
  settle();
  ASSERT_TRUE(view.find("pairingSheet")->property("visible").toBool()) << "nothing paired: the sheet is forced";
  auto* panel = view.find("pairingPanel")->property("item").value<QObject*>();
  ASSERT_TRUE(panel);
  const auto shows = [&](const char* name) {
    auto* item = view.find(name);
    return item && item->property("visible").toBool();
  };
  ASSERT_EQ(panel->property("panelState").toString(), "code");

  controller().core.setOnline(false);
  settle();
  EXPECT_EQ(panel->property("panelState").toString(), "offline");
  EXPECT_TRUE(shows("panel-offline"));
  auto* hintLabel = view.find("panel-offline-hint");
  const auto hint = hintLabel ? hintLabel->property("text").toString() : QString();
  EXPECT_TRUE(hint.contains("with <b>Online</b> in the settings")) << hint.toStdString();
  EXPECT_FALSE(shows("panel-instruction")) << "nothing to scan";

  // The sheet holds the keys: its own button goes online.
  KeyboardFocus keys(view.window());
  keys.press(Qt::Key_Tab);
  ASSERT_TRUE(keys.holder());
  EXPECT_EQ(keys.holder()->objectName(), "panel-go-online");
  EXPECT_TRUE(KeyboardFocus::ringed(keys.holder()));
  keys.press(Qt::Key_Space);
  settle();
  EXPECT_TRUE(controller().core.online().value());
  EXPECT_EQ(panel->property("panelState").toString(), "code");
  EXPECT_FALSE(shows("panel-offline"));
  EXPECT_TRUE(shows("panel-instruction"));
}

// The offline card's words wrap to as many lines as the font needs: its
// panel grows with them, so that "Go Online" stays inside.
TEST_F(PairingSheet, AfterARelaunchTheOfflineCardHoldsItsGoOnlineButton) {
  lanAddresses = {"127.0.0.1"};
  startOnboarded();
  ASSERT_TRUE(pairDevice("kitchen")->paired());
  relaunch();
  controller().core.start();
  RootViewWindow view(controller(), {{"hintDelayMs", 3'600'000}});
  ASSERT_TRUE(runtime.waitUntil([&] { return controller().devices.pairedDevices().value().size() == 1; }));
  settle();
  click(view.find("addTile"));
  controller().core.setOnline(false);
  settle();
  ASSERT_EQ(headline(view), "Pair another device");
  auto* card = qobject_cast<QQuickItem*>(view.find("panel-placeholder"));
  auto* button = qobject_cast<QQuickItem*>(view.find("panel-go-online"));
  ASSERT_TRUE(card && button && button->isVisible());
  const QRectF cardArea = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
  const QRectF buttonArea = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
  EXPECT_TRUE(cardArea.adjusted(8, 8, -8, -8).contains(buttonArea))
      << "button " << buttonArea.top() << "–" << buttonArea.bottom() << " in card " << cardArea.top() << "–"
      << cardArea.bottom();
}

// The sheet forced while nothing is paired has no "Done": "Go Online"
// pressed by keys leaves them with the sheet, on nothing hidden.
TEST_F(PairingSheet, GoOnlineByKeysInTheForcedSheetLeavesTheKeysWithTheSheet) {
  settings.setDidOnboard(true);
  controller().core.start();
  controller().core.setOnline(false);
  RootViewWindow view(controller(), {{"hintDelayMs", 3'600'000}});
  settle();
  KeyboardFocus keys(view.window());
  auto* goOnline = qobject_cast<QQuickItem*>(view.find("panel-go-online"));
  ASSERT_TRUE(goOnline);
  for (int i = 0; i < 4 && keys.holder() != goOnline; ++i) keys.press(Qt::Key_Tab);
  ASSERT_EQ(keys.holder(), goOnline);
  keys.press(Qt::Key_Return);
  settle();
  ASSERT_TRUE(controller().core.online().value());
  auto* sheet = KeyboardFocus::popupItem(view.find("pairingSheet"));
  auto* holder = keys.holder();
  ASSERT_TRUE(holder && sheet);
  EXPECT_TRUE(holder->isVisible()) << holder->objectName().toStdString();
  EXPECT_TRUE(holder == sheet || sheet->isAncestorOf(holder));
  keys.press(Qt::Key_Tab);
  EXPECT_TRUE(keys.holder() == sheet || sheet->isAncestorOf(keys.holder())) << "Tab stays in the sheet";
}

// Another program holds the hub's port: a device that scanned a code would
// reach that program, so the sheet shows none and says which port is taken,
// and shows the code once a retry listens.
TEST_F(PairingSheet, WhileAnotherProgramHoldsThePortTheSheetSaysSoAndShowsTheCodeOnceTheHubListens) {
  std::optional<OccupiedPort> taken(std::in_place);
  devicePort = taken->port();
  StderrRecorder log;
  lanAddresses = {"127.0.0.1"};
  settings.setDidOnboard(true);
  controller().core.start();
  RootViewWindow view(controller(), {{"hintDelayMs", 3'600'000}});
  ASSERT_TRUE(runtime.waitUntil([&] { return log.count("(attempt 1)") > 0; }));
  settle();
  ASSERT_TRUE(view.find("pairingSheet")->property("visible").toBool()) << "nothing paired: the sheet is forced";
  auto* panel = view.find("pairingPanel")->property("item").value<QObject*>();
  ASSERT_TRUE(panel);
  const auto shows = [&](const char* name) {
    auto* item = view.find(name);
    return item && item->property("visible").toBool();
  };
  EXPECT_EQ(panel->property("panelState").toString(), "portInUse");
  ASSERT_TRUE(shows("panel-port-in-use"));
  const auto said = view.find("panel-port-in-use")->property("text").toString().toStdString();
  EXPECT_NE(said.find("Port " + std::to_string(devicePort) + " is in use by another program"), std::string::npos)
      << said;
  EXPECT_NE(said.find("Dovel keeps trying"), std::string::npos) << said;
  EXPECT_FALSE(shows("panel-instruction")) << "nothing to scan";

  taken.reset();
  runtime.advance(std::chrono::milliseconds(1000));
  ASSERT_TRUE(runtime.waitUntil([&] { return controller().core.listening().value(); }));
  settle();
  EXPECT_EQ(panel->property("panelState").toString(), "code");
  EXPECT_FALSE(shows("panel-port-in-use"));
  EXPECT_TRUE(shows("panel-instruction"));
}

}  // namespace
}  // namespace dovel::test
