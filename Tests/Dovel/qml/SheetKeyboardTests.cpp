// The main window's sheets and dialogs worked with the keyboard alone, over
// the controller's own hub: Tab stays inside the one on top and rings every
// control it lands on, Space and Return press the ringed control, and with
// no button holding the keys Return and Escape give the answers each one has.
#include <QQuickItem>

#include <gtest/gtest.h>

#include "DovelServer/Catalogue/HubStore.hpp"
#include "DovelServer/Pairing/PairingService.hpp"
#include "support/Dovel/KeyboardFocus.hpp"
#include "support/Dovel/PopulatedWindowFixture.hpp"
#include "support/Dovel/RootViewWindow.hpp"

namespace dovel::test {
namespace {

class SheetKeyboard : public PopulatedWindowFixture {
 protected:
  // A new widget with one action, and the consent sheet it brings up.
  std::string askConsent(const std::string& name) {
    auto& store = *controller().core.parts().store;
    const auto id = *store.publish(name, "<p>" + name + "</p>");
    EXPECT_TRUE(store.setActions(id, {{.actionId = "go", .capability = WidgetCapability::launchApp("/bin/true")}}));
    controller().core.refresh();
    EXPECT_TRUE(runtime.waitUntil([&] {
      const auto& pending = controller().consent.pendingConsent().value();
      return pending && pending->widgetId == id;
    }));
    RootViewWindow::settle();
    return id;
  }
  bool consented(const std::string& id) { return controller().consent.actionStatus().value().at(id).consented; }
  bool asking() {
    runtime.drain();
    RootViewWindow::settle();
    return controller().consent.pendingConsent().value().has_value();
  }
  bool open(const char* popup) { return view->find(popup)->property("opened").toBool(); }
  QQuickItem* sheet(const char* popup) { return KeyboardFocus::popupItem(view->find(popup)); }
  bool holds(const char* popup, KeyboardFocus& keys) {
    auto* inside = sheet(popup);
    return inside && keys.holder() && (keys.holder() == inside || inside->isAncestorOf(keys.holder()));
  }
  size_t paired() { return controller().devices.pairedDevices().value().size(); }
  std::string widgetNamed(const std::string& name) {
    for (const auto& widget : controller().widgets.widgets().value()) {
      if (widget.name == name) return widget.id;
    }
    return {};
  }
  // Presses Tab until the item of that objectName holds the keys.
  bool tabTo(KeyboardFocus& keys, const std::string& name) {
    for (int i = 0; i < 24; ++i) {
      keys.press(Qt::Key_Tab);
      if (keys.holder() && keys.holder()->objectName().toStdString() == name) return true;
    }
    return false;
  }
  // An agent gives a widget an action, and the consent sheet comes up by itself.
  void registerAction(const std::string& id, WidgetCapability capability) {
    ASSERT_TRUE(controller().core.parts().store->registerAction(id, {.actionId = "go", .capability = capability}));
    controller().core.refresh();
    ASSERT_TRUE(runtime.waitUntil([&] {
      const auto& pending = controller().consent.pendingConsent().value();
      return pending && pending->widgetId == id;
    }));
    RootViewWindow::settle();
  }
  void pauseConsentKeys(int milliseconds) {
    view->root()->setProperty("consentKeyPauseMs", milliseconds);
    RootViewWindow::settle();
  }
};

// The person works the list when an agent registers an action: the sheet
// that opens by itself takes no key while it is new, so the Return meant
// for the row answers nothing; a command never has a default answer.
TEST_F(SheetKeyboard, ASheetThatOpensByItselfTakesNoKeyAtFirstAndACommandWaitsForAButton) {
  KeyboardFocus keys(view->window());
  pauseConsentKeys(3'600'000);
  ASSERT_TRUE(tabTo(keys, "row-" + widgetNamed("Clock")));

  const auto lamp = widgetNamed("Garden");
  registerAction(lamp, WidgetCapability::launchApp("Lights"));
  ASSERT_TRUE(open("consentSheetHost"));
  for (auto key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space, Qt::Key_Escape, Qt::Key_Tab, Qt::Key_Return}) {
    keys.press(key);
  }
  EXPECT_TRUE(asking()) << "no key reaches the new sheet";
  EXPECT_FALSE(consented(lamp));
  pauseConsentKeys(0);  // its moment has passed
  keys.press(Qt::Key_Return);
  EXPECT_FALSE(asking());
  EXPECT_TRUE(consented(lamp)) << "afterwards Return is Allow";

  const auto shell = widgetNamed("Weather");
  pauseConsentKeys(3'600'000);
  registerAction(shell, WidgetCapability::rawCommand("touch ran"));
  keys.press(Qt::Key_Return);
  EXPECT_TRUE(asking());
  EXPECT_FALSE(consented(shell));

  // The same unanswered sheet at the next start.
  view.reset();
  relaunch();
  startOnboarded();
  view.emplace(controller(), QVariantMap{{"hintDelayMs", 3'600'000}, {"consentKeyPauseMs", 3'600'000}});
  KeyboardFocus again(view->window());
  controller().core.refresh();
  ASSERT_TRUE(runtime.waitUntil([&] { return controller().consent.pendingConsent().value().has_value(); }));
  RootViewWindow::settle();
  ASSERT_TRUE(open("consentSheetHost"));
  again.press(Qt::Key_Return);
  EXPECT_TRUE(asking());
  pauseConsentKeys(0);
  again.press(Qt::Key_Return);
  again.press(Qt::Key_Enter);
  EXPECT_TRUE(asking()) << "a command is allowed by its button only";
  EXPECT_FALSE(consented(shell));
  EXPECT_EQ(again.tabs(sheet("consentSheetHost"), 2), "notNow allow");
  again.press(Qt::Key_Return);
  EXPECT_FALSE(asking());
  EXPECT_TRUE(consented(shell));
}

// A sheet that opened by itself while the window was hidden has not been
// seen: when the window shows, however long the sheet waited, it takes no
// key for its pause, which counts from the frame that first shows it.
TEST_F(SheetKeyboard, ASheetThatOpenedInAHiddenWindowTakesNoKeyWhenTheWindowShows) {
  KeyboardFocus keys(view->window());
  pauseConsentKeys(2000);
  view->window().hide();
  const auto lamp = widgetNamed("Garden");
  registerAction(lamp, WidgetCapability::launchApp("Lights"));
  RootViewWindow::settle(2500);  // longer than the pause, on the clock
  view->window().show();
  QCoreApplication::processEvents();  // the window takes the keyboard and draws the sheet
  ASSERT_TRUE(open("consentSheetHost"));
  keys.press(Qt::Key_Return);
  EXPECT_TRUE(asking()) << "the Return reached the sheet as the window showed";
  EXPECT_FALSE(consented(lamp));
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->find("allow")->property("enabled").toBool(); }, 20'000));
  keys.press(Qt::Key_Return);
  EXPECT_FALSE(asking());
  EXPECT_TRUE(consented(lamp)) << "afterwards Return is Allow";
}

// An answered sheet leaves the keys with the control that held them before
// it; one that came up at start, before any did, leaves them on the first
// tile: never on nothing, where the next Tab would land on the window's ×
// and Return close the window.
TEST_F(SheetKeyboard, AnAnsweredSheetLeavesTheKeysOnTheRowBeforeItOrOnTheFirstTileAtStart) {
  KeyboardFocus keys(view->window());
  const auto row = "row-" + widgetNamed("Clock");
  ASSERT_TRUE(tabTo(keys, row));
  askConsent("Lamp");
  keys.press(Qt::Key_Escape);
  EXPECT_FALSE(asking());
  ASSERT_TRUE(keys.holder());
  EXPECT_EQ(keys.holder()->objectName().toStdString(), row);

  registerAction(widgetNamed("Weather"), WidgetCapability::launchApp("Lights"));
  view.reset();
  relaunch();
  startOnboarded();
  view.emplace(controller(), QVariantMap{{"hintDelayMs", 3'600'000}, {"consentKeyPauseMs", 0}});
  KeyboardFocus again(view->window());
  controller().core.refresh();
  ASSERT_TRUE(runtime.waitUntil([&] { return controller().consent.pendingConsent().value().has_value(); }));
  RootViewWindow::settle();
  ASSERT_TRUE(open("consentSheetHost"));
  EXPECT_EQ(again.tabs(sheet("consentSheetHost"), 1), "notNow");
  again.press(Qt::Key_Space);
  EXPECT_FALSE(asking());
  RootViewWindow::settle();
  const auto firstTile = "tile-" + controller().devices.pairedDevices().value().front().deviceId;
  ASSERT_TRUE(again.holder()) << "the keys went nowhere";
  EXPECT_EQ(again.holder()->objectName().toStdString(), firstTile);
  EXPECT_TRUE(KeyboardFocus::ringed(again.holder()));
  again.press(Qt::Key_Tab);
  EXPECT_NE(again.holder()->objectName(), "closeWindow") << "Tab goes on along the strip";
}

TEST_F(SheetKeyboard, TheConsentSheetKeepsTabInsideAndAnswersBySpaceReturnAndEscape) {
  KeyboardFocus keys(view->window());
  const auto lamp = askConsent("Lamp");
  ASSERT_TRUE(open("consentSheetHost"));
  EXPECT_EQ(keys.tabs(sheet("consentSheetHost"), 4), "notNow allow notNow allow");
  keys.press(Qt::Key_Backtab);
  EXPECT_EQ(keys.holder()->objectName().toStdString(), "notNow");
  keys.press(Qt::Key_Space);
  EXPECT_FALSE(asking()) << "Space pressed the ringed Not now";
  EXPECT_FALSE(consented(lamp));
  EXPECT_TRUE(view->window().isVisible()) << "nothing behind the sheet was pressed";
  EXPECT_FALSE(view->find("settingsMenu")->property("visible").toBool());

  const auto fan = askConsent("Fan");
  keys.press(Qt::Key_Return);
  EXPECT_FALSE(asking());
  EXPECT_TRUE(consented(fan)) << "with no button holding the keys, Return is Allow";

  const auto heater = askConsent("Heater");
  keys.press(Qt::Key_Escape);
  EXPECT_FALSE(asking());
  EXPECT_FALSE(consented(heater));
  EXPECT_TRUE(controller().consent.dismissedConsent().contains(heater)) << "Escape is Not now";
}

// Return presses the button that holds the keys, as Space does; only with
// none does a sheet give its own default answer. Each case Tabs to the
// answer that says no, or to a button that is not the default.
TEST_F(SheetKeyboard, ReturnPressesTheButtonThatHoldsTheKeysInEveryDialogAndSheet) {
  KeyboardFocus keys(view->window());
  const auto tabTo = [&](const char* name) {
    for (int i = 0; i < 6 && (!keys.holder() || keys.holder()->objectName() != name); ++i) keys.press(Qt::Key_Tab);
    return keys.holder() && keys.holder()->objectName() == name;
  };
  std::string lamp;
  struct Case {
    const char* popup;
    const char* button;
    std::function<void()> show;
    std::function<void()> pressed;  // checks what the button did, and nothing more
  };
  const std::vector<Case> cases{
      {"renameDialog", "cancelRename", [&] { view->choose("tile-hall", "rename", "deviceMenu"); },
       [&] {
         EXPECT_FALSE(open("renameDialog"));
         runtime.drain();
         for (const auto& device : controller().devices.pairedDevices().value()) {
           if (device.deviceId == "hall") {
             EXPECT_EQ(device.deviceName, "Hall display");
           }
         }
       }},
      {"forgetAllDialog", "cancelForgetAll", [&] { view->choose("tile-hall", "forgetAll", "deviceMenu"); },
       [&] {
         EXPECT_FALSE(open("forgetAllDialog"));
         runtime.drain();
         EXPECT_EQ(paired(), 3u);
       }},
      {"consentSheetHost", "notNow", [&] { lamp = askConsent("Lamp"); },
       [&] {
         EXPECT_FALSE(asking());
         EXPECT_FALSE(consented(lamp));
         EXPECT_TRUE(controller().consent.dismissedConsent().contains(lamp));
       }},
      // Offline, the pairing sheet's panel offers "Go Online" below "Done".
      {"pairingSheet", "panel-go-online",
       [&] {
         controller().core.setOnline(false);
         runtime.drain();
         view->root()->setProperty("showPairing", true);
         RootViewWindow::settle();
       },
       [&] {
         runtime.drain();
         EXPECT_TRUE(controller().core.online().value());
         EXPECT_TRUE(open("pairingSheet")) << "Done was not pressed";
       }},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.popup);
    each.show();
    ASSERT_TRUE(open(each.popup));
    ASSERT_TRUE(tabTo(each.button));
    keys.press(Qt::Key_Return);
    RootViewWindow::settle();
    each.pressed();
  }
}

TEST_F(SheetKeyboard, EveryDialogAndSheetHasTheAffirmativeAnswerOnTheRight) {
  KeyboardFocus keys(view->window());
  const auto leftOf = [&](const char* first, const char* second) {
    auto* left = qobject_cast<QQuickItem*>(view->find(first));
    auto* right = qobject_cast<QQuickItem*>(view->find(second));
    if (!left || !right) return false;
    return left->mapToScene(QPointF(left->width(), 0)).x() <= right->mapToScene(QPointF(0, 0)).x();
  };
  view->choose("tile-hall", "rename", "deviceMenu");
  ASSERT_TRUE(open("renameDialog"));
  EXPECT_TRUE(leftOf("cancelRename", "saveRename"));
  keys.press(Qt::Key_Escape);

  view->choose("tile-hall", "forgetAll", "deviceMenu");
  ASSERT_TRUE(open("forgetAllDialog"));
  EXPECT_TRUE(leftOf("cancelForgetAll", "confirmForgetAll"));
  keys.press(Qt::Key_Escape);
  EXPECT_EQ(paired(), 3u);

  askConsent("Lamp");
  ASSERT_TRUE(open("consentSheetHost"));
  EXPECT_TRUE(leftOf("notNow", "allow"));
}

TEST_F(SheetKeyboard, AButtonTheMouseFocusesShowsNoRingUntilTheKeysReachIt) {
  KeyboardFocus keys(view->window());
  view->choose("tile-hall", "forgetAll", "deviceMenu");
  ASSERT_TRUE(open("forgetAllDialog"));
  auto* cancel = qobject_cast<QQuickItem*>(view->find("cancelForgetAll"));
  ASSERT_NE(cancel, nullptr);
  const QPoint centre = cancel->mapToScene(QPointF(cancel->width() / 2, cancel->height() / 2)).toPoint();
  QTest::mousePress(&view->window(), Qt::LeftButton, {}, centre);
  RootViewWindow::settle();
  EXPECT_EQ(keys.holder(), cancel);
  EXPECT_FALSE(KeyboardFocus::ringed(cancel)) << "a click is no keyboard focus";
  QTest::mouseRelease(&view->window(), Qt::LeftButton, {}, QPoint(1, 1));
  RootViewWindow::settle();

  keys.press(Qt::Key_Tab);
  keys.press(Qt::Key_Backtab);
  EXPECT_EQ(keys.holder(), cancel);
  EXPECT_TRUE(KeyboardFocus::ringed(cancel));
}

TEST_F(SheetKeyboard, ForgettingAllByKeysLeavesTheForcedPairingSheetHoldingTheKeysUnderAConsentSheet) {
  KeyboardFocus keys(view->window());
  view->choose("tile-hall", "forgetAll", "deviceMenu");
  ASSERT_TRUE(open("forgetAllDialog"));
  EXPECT_EQ(keys.tabs(sheet("forgetAllDialog"), 3), "cancelForgetAll confirmForgetAll cancelForgetAll");
  keys.press(Qt::Key_Escape);
  EXPECT_FALSE(open("forgetAllDialog"));
  EXPECT_EQ(paired(), 3u);

  view->choose("tile-hall", "forgetAll", "deviceMenu");
  EXPECT_EQ(keys.tabs(sheet("forgetAllDialog"), 2), "cancelForgetAll confirmForgetAll");
  keys.press(Qt::Key_Space);
  ASSERT_TRUE(runtime.waitUntil([&] { return paired() == 0; }));
  RootViewWindow::settle();
  ASSERT_TRUE(open("pairingSheet"));

  // The forced sheet has nothing to press, but the keys stay with it.
  keys.press(Qt::Key_Tab);
  keys.press(Qt::Key_Tab);
  EXPECT_TRUE(holds("pairingSheet", keys)) << keys.holder()->objectName().toStdString();
  keys.press(Qt::Key_Escape);
  EXPECT_TRUE(open("pairingSheet"));

  // A consent sheet over it takes the keys, and gives them back.
  const auto lamp = askConsent("Lamp");
  EXPECT_EQ(keys.tabs(sheet("consentSheetHost"), 3), "notNow allow notNow");
  keys.press(Qt::Key_Space);
  EXPECT_FALSE(asking());
  EXPECT_FALSE(consented(lamp));
  EXPECT_TRUE(open("pairingSheet"));
  keys.press(Qt::Key_Tab);
  EXPECT_TRUE(holds("pairingSheet", keys)) << keys.holder()->objectName().toStdString();
  EXPECT_TRUE(view->window().isVisible());
}

TEST_F(SheetKeyboard, ThePairingSheetOpenedByTheAddTileClosesByDoneReturnOrEscape) {
  KeyboardFocus keys(view->window());
  for (auto key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Escape}) {
    view->root()->setProperty("showPairing", true);
    RootViewWindow::settle();
    ASSERT_TRUE(open("pairingSheet"));
    EXPECT_EQ(keys.tabs(sheet("pairingSheet"), 2), "pairingDone pairingDone");
    keys.press(key);
    RootViewWindow::settle();
    EXPECT_FALSE(open("pairingSheet")) << key;
  }
}

// "Go Online" pressed by keys hides with its card: the keys go to "Done",
// so Return, Enter and Escape close the sheet as they do for any other.
TEST_F(SheetKeyboard, GoOnlineByKeysHandsTheKeysToDoneWhenItsCardHides) {
  KeyboardFocus keys(view->window());
  for (auto key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
    SCOPED_TRACE(key);
    controller().core.setOnline(false);
    runtime.drain();
    view->root()->setProperty("showPairing", true);
    RootViewWindow::settle();
    ASSERT_TRUE(open("pairingSheet"));
    ASSERT_TRUE(tabTo(keys, "panel-go-online"));
    keys.press(key);
    runtime.drain();
    RootViewWindow::settle();
    ASSERT_TRUE(controller().core.online().value());
    ASSERT_TRUE(keys.holder());
    EXPECT_EQ(keys.holder()->objectName().toStdString(), "pairingDone");
    EXPECT_TRUE(KeyboardFocus::ringed(keys.holder()));
    keys.press(key);
    RootViewWindow::settle();
    EXPECT_FALSE(open("pairingSheet"));
  }
}

TEST_F(SheetKeyboard, TheRenameDialogStartsInItsFieldAndTabsThroughItsButtons) {
  KeyboardFocus keys(view->window());
  view->choose("tile-hall", "rename", "deviceMenu");
  ASSERT_TRUE(open("renameDialog"));
  EXPECT_EQ(keys.holder()->objectName().toStdString(), "renameField");
  EXPECT_TRUE(KeyboardFocus::ringed(keys.holder()));
  EXPECT_EQ(keys.tabs(sheet("renameDialog"), 3), "cancelRename saveRename renameField");
  keys.press(Qt::Key_Escape);
  EXPECT_FALSE(open("renameDialog"));

  view->choose("tile-hall", "rename", "deviceMenu");
  keys.type("Porch");
  keys.press(Qt::Key_Return);
  ASSERT_TRUE(runtime.waitUntil([&] {
    for (const auto& device : controller().devices.pairedDevices().value()) {
      if (device.deviceId == "hall") return device.deviceName == "Porch";
    }
    return false;
  }));
}

}  // namespace
}  // namespace dovel::test
