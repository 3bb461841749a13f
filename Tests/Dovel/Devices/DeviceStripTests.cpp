// The device strip over the controller's own hub: each tile shows the tint
// and the connection of its row in the paired-device model, and follows
// them when a tint is chosen or a channel closes; each ring a device's pulse
// starts runs its own course; the wheel and the touchpad scroll the strip.
#include <QColor>
#include <QPointer>
#include <QQuickItem>
#include <QWheelEvent>

#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "Dovel/Devices/BirdPulseState.hpp"
#include "Dovel/Platform/AppearanceStyle.hpp"
#include "Dovel/Theme/ThemeColors.hpp"
#include "DovelKit/Theme/DovelPalette.hpp"
#include "support/Dovel/Contrast.hpp"
#include "support/Dovel/PopulatedWindowFixture.hpp"
#include "support/Dovel/RootViewWindow.hpp"
#include "support/Eventually.hpp"

namespace dovel::test {
namespace {

// Each helper finds the view object named after the device and reads its properties through that
// pointer, so each one assumes the tile exists.
class DeviceStrip : public PopulatedWindowFixture {
 protected:
  // Tiles are found by object name, "tile-" followed by the device id, so "desk" finds tile-desk.
  QObject* tile(const char* deviceId) { return view->find(QString("tile-") + deviceId); }
  QColor tintOf(const char* deviceId) { return tile(deviceId)->property("tint").value<QColor>(); }
  bool connected(const char* deviceId) { return tile(deviceId)->property("connected").toBool(); }

  // The rings on a tile's bird, oldest first. Their end steps wait for the
  // test, so only the pulses change them.
  std::vector<QQuickItem*> rings(const char* deviceId) {
    // Rings are children of the tile's child named pulse. A tile without a pulse gives an empty
    // list rather than a failure.
    auto* pulse = qobject_cast<QQuickItem*>(tile(deviceId)->findChild<QObject*>("pulse"));
    std::vector<QQuickItem*> found;
    if (!pulse) return found;
    for (auto* child : pulse->childItems()) {
      // Filtering by object name skips any other items under the pulse.
      if (child->objectName() == "ring") found.push_back(child);
    }
    return found;
  }
  // Replaces the pulse state's scheduler with one that only records each step in held and ignores
  // its delay, so no ring settles or ends until the test runs that step. It must be called before
  // the pulses it is meant to catch.
  void holdRings(const char* deviceId) {
    auto* pulse = tile(deviceId)->findChild<QObject*>("pulse");
    // ASSERT_TRUE in a void helper returns from the helper only, so the test goes on with no
    // scheduler swapped in.
    auto* state = qobject_cast<BirdPulseState*>(pulse->property("pulseState").value<QObject*>());
    ASSERT_TRUE(state);
    state->useSchedule([this](std::chrono::milliseconds, BirdPulseState::Step step) { held.push_back(step); });
  }
  // A ringing pulse from the device, as the hub passes it on.
  void ring(TestDevice& device) {
    // The send itself must succeed. Draining the runtime then lets the hub pass the pulse on, and
    // settling lets the view build the ring before the caller counts rings.
    ASSERT_TRUE(device.client().sendPulse(JSONValue(JSONValue::Object{{"ring", JSONValue(true)}})));
    runtime.drain();
    RootViewWindow::settle();
  }

  // Steps from every holdRings scheduler, across all tiles, in the order they were scheduled.
  std::vector<BirdPulseState::Step> held;

  // Starts a refresh of the core and pumps the runtime until its completion callback has run. A
  // refresh that never completes fails the assertion.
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
  // The hall tile is the offline one, so its menu's tint control must be disabled.
  EXPECT_FALSE(view->find("birdColor")->property("enabled").toBool());
  QMetaObject::invokeMethod(menu, "close");

  bool tinted = false;
  // setBirdColor completes asynchronously. The callback only raises a flag, and waitUntil pumps
  // the runtime until it is raised.
  controller().devices.setBirdColor("kitchen", 5, [&] { tinted = true; });
  ASSERT_TRUE(runtime.waitUntil([&] { return tinted; }));
  // The check below waits for desk to leave the connected ids, so devices[1] is the desk device.
  devices[1]->disconnect();
  // The hub may notice the closed channel only after a delay, so each attempt refreshes and then
  // reads the connected ids again until desk has dropped out.
  ASSERT_TRUE(eventually([&] {
    refresh();
    return !controller().devices.connectedDeviceIds().value().contains("desk");
  }));
  RootViewWindow::settle();
  EXPECT_EQ(tintOf("kitchen"), themeBirdColor(5, false));
  EXPECT_FALSE(connected("desk"));
  EXPECT_TRUE(connected("kitchen"));
}

TEST_F(DeviceStrip, EachRingRunsItsOwnCourseWhateverPulsesOrRowChangesFollow) {
  // Both tiles' steps are held, so no ring settles or ends on a timer while the test is looking at
  // it.
  holdRings("kitchen");
  holdRings("desk");
  ring(*devices[0]);
  ASSERT_EQ(rings("kitchen").size(), 1u);
  // A QPointer becomes null when its ring is destroyed. The later checks rely on this to tell a
  // ring that was kept from one that was deleted.
  const QPointer<QQuickItem> first = rings("kitchen")[0];
  EXPECT_TRUE(first->property("expanded").toBool()) << "it started spreading";

  // This gives one more ring on kitchen and the first on desk, so each bird's count shows which
  // device rang.
  ring(*devices[0]);
  ring(*devices[1]);
  ASSERT_EQ(rings("kitchen").size(), 2u);
  const QPointer<QQuickItem> second = rings("kitchen")[1];
  EXPECT_EQ(rings("desk").size(), 1u) << "each device rings on its own bird";
  bool tinted = false;
  // Changing the kitchen row's tint changes the model under the tile, and that must not rebuild
  // the rings already on its bird.
  controller().devices.setBirdColor("kitchen", 5, [&] { tinted = true; });
  ASSERT_TRUE(runtime.waitUntil([&] { return tinted; }));
  RootViewWindow::settle();
  EXPECT_EQ(rings("kitchen")[0], first.data()) << "the first ring was not made anew by what came after it";

  // Held in order: kitchen's settling and ring end, twice, then the desk's.
  ASSERT_EQ(held.size(), 6u);
  // In the order described above, held[1] is the end step of the first kitchen ring. Running it
  // should remove that ring and nothing else.
  held[1]();
  RootViewWindow::settle();
  ASSERT_FALSE(second.isNull()) << "the first ring's end takes that ring alone";
  // Only the second kitchen ring remains, and the desk ring is untouched.
  EXPECT_EQ(rings("kitchen"), std::vector<QQuickItem*>{second.data()});
  EXPECT_EQ(rings("desk").size(), 1u);
}

TEST_F(DeviceStrip, TheWheelAndTheTouchpadScrollThePairTileIntoViewWithThreeDevices) {
  auto* strip = qobject_cast<QQuickItem*>(view->find("deviceStrip"));
  auto* add = qobject_cast<QQuickItem*>(view->find("addTile"));
  ASSERT_TRUE(strip && add);
  // The pair tile counts as shown only when its whole rectangle, mapped into the strip's
  // coordinates, lies between the strip's left edge and its width.
  const auto shown = [&] {
    const auto place = add->mapRectToItem(strip, QRectF(0, 0, add->width(), add->height()));
    return place.left() >= 0 && place.right() <= strip->width();
  };
  ASSERT_FALSE(shown()) << "three tiles push it out of the window";

  // Each entry is one kind of scroll input. A mouse wheel sends only an angle delta, where -120 is
  // one notch downward, with no scroll phase. A touchpad sends both pixel and angle deltas in the
  // update phase, either sideways or downward.
  struct Turn {
    const char* device;
    QPoint pixels;
    QPoint angle;
    Qt::ScrollPhase phase;
  };
  for (const auto& turn : {Turn{"mouse wheel", {}, {0, -120}, Qt::NoScrollPhase},
                           Turn{"touchpad, sideways", {-24, 0}, {-48, 0}, Qt::ScrollUpdate},
                           Turn{"touchpad, down", {0, -24}, {0, -48}, Qt::ScrollUpdate}}) {
    // Each kind of input starts again from the strip's left end, so each must reach the tile on
    // its own.
    strip->setProperty("contentX", 0);
    // The event goes to the window, so the strip's centre is given in scene coordinates, with its
    // global position for the event's second point.
    const auto at = strip->mapToScene(QPointF(strip->width() / 2, strip->height() / 2));
    // At most 40 events are sent for each kind, and sending stops as soon as the tile is fully in
    // view.
    for (int i = 0; i < 40 && !shown(); ++i) {
      QWheelEvent wheel(at, view->window().mapToGlobal(at), turn.pixels, turn.angle, Qt::NoButton, Qt::NoModifier,
                        turn.phase, false);
      QCoreApplication::sendEvent(&view->window(), &wheel);
      RootViewWindow::settle(0);
    }
    EXPECT_TRUE(shown()) << turn.device;
  }
  view->click(add);
  EXPECT_TRUE(view->find("pairingSheet")->property("visible").toBool()) << "the tile scrolled into view takes a click";
}

TEST_F(DeviceStrip, TheHoveredPairCaptionReadsOnTheBackgroundInEitherLook) {
  auto* strip = qobject_cast<QQuickItem*>(view->find("deviceStrip"));
  auto* add = qobject_cast<QQuickItem*>(view->find("addTile"));
  ASSERT_TRUE(strip && add);
  // Scrolls to the far end, where the pair tile sits. With a content width of 900 and a strip
  // width of 600, contentX becomes 300.
  strip->setProperty("contentX", strip->property("contentWidth").toReal() - strip->width());
  RootViewWindow::settle();
  auto* caption = add->findChild<QObject*>("pairCaption");
  ASSERT_TRUE(caption);
  for (const bool dark : {false, true}) {
    // In the light pass the style is automatic, so the look depends on the fixture's appearance
    // flag, which is set to false just before.
    appearance->dark = dark;
    controller().appearance.setAppearanceStyle(dark ? AppearanceStyle::dark : AppearanceStyle::automatic);
    // The pointer moves to the tile's centre, so the caption is checked in its hovered colour.
    QTest::mouseMove(&view->window(), add->mapToScene(QPointF(add->width() / 2, add->height() / 2)).toPoint());
    RootViewWindow::settle();
    ASSERT_TRUE(add->property("hovering").toBool());
    const QColor text = caption->property("color").value<QColor>();
    // 4.5 to 1 is the usual minimum contrast for body text.
    EXPECT_GE(contrast(text, themeColor(DovelPalette::bg, dark)), 4.5)
        << (dark ? "dark: " : "light: ") << text.name().toStdString();
    // Moving the pointer to the corner ends the hover, so the next pass must start it again under
    // the new look.
    QTest::mouseMove(&view->window(), QPoint(1, 1));
    RootViewWindow::settle();
  }
}

}  // namespace
}  // namespace dovel::test
