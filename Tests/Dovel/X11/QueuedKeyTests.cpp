// Keys typed while the program is busy, read through a real X server once
// it is free again: a view that came by itself takes none of them, however
// long the program took, and takes keys once it has been on screen for its
// pause. Offscreen keys cannot wait in the window system's queue.
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <gtest/gtest.h>

#include "Dovel/Entry/AppFaces.hpp"
#include "DovelServer/Catalogue/HubStore.hpp"
#include "DovelServer/Pairing/PairingService.hpp"
#include "XvfbApplication.hpp"
#include "support/Dovel/OnboardingWindow.hpp"
#include "support/Dovel/PopulatedWindowFixture.hpp"
#include "support/Dovel/TestDevice.hpp"

namespace dovel::test {
namespace {

using std::chrono::milliseconds;

// How many keys the window has read from the X server (their releases,
// which no shortcut takes), counted before any filter installed earlier
// can drop them.
class KeysRead : public QObject {
 public:
  explicit KeysRead(QWindow& window) : window_(window) { qApp->installEventFilter(this); }
  ~KeysRead() override { qApp->removeEventFilter(this); }

  int count = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyRelease && watched == &window_ && event->spontaneous()) ++count;
    return false;
  }

 private:
  QWindow& window_;
};

// Six Returns 0.1 s apart while the program reads nothing: longer than a pause of 300 ms.
const QStringList sixReturns{"key", "--delay", "100", "Return", "Return", "Return", "Return", "Return", "Return"};
constexpr int shortPauseMs = 300;

class QueuedKeys : public ControllerFixture {
 protected:
  QueuedKeys() { lanAddresses = {"127.0.0.1"}; }

  void SetUp() override { applicationOnXvfb(); }

  void TearDown() override {
    onboarding_.reset();
    ControllerFixture::TearDown();
  }

  // The onboarding in a window of the main window's content size, holding the keyboard.
  void showOnboarding() {
    onboarding_.show(controller());
    if (!onboarding_.view) return;
    focus(*onboarding_.window);
  }
  QObject* flow() { return onboarding_.view->findChild<QObject*>("onboarding-flow"); }

  // Pairs a device on the pairing page; the tools page then comes by itself,
  // taking no key for `keyPauseMs`, and is not drawn yet.
  void walkToTheToolsPage(int keyPauseMs) {
    controller().core.start();
    showOnboarding();
    xdotool({"key", "Return"});  // "Get started"
    ASSERT_TRUE(runtime.waitUntil([&] { return controller().core.listeningPorts().has_value(); }));
    auto& hub = controller();
    TestDevice device("https://127.0.0.1:" + std::to_string(hub.core.listeningPorts()->devicePort),
                      hub.core.parts().credential->fingerprint,
                      hub.core.parts().pairing->currentPairingToken(runtime.now()), "phone-1");
    ASSERT_TRUE(device.paired());
    hub.core.refresh();
    ASSERT_TRUE(runtime.waitUntil([&] { return flow()->property("showPaired").toBool(); }));
    onboarding_.view->setProperty("keyPauseMs", keyPauseMs);
    runtime.advance(milliseconds(2500));
    ASSERT_EQ(flow()->property("step").toInt(), 2) << "on to the tools by itself";
    runtime.advance(milliseconds(500));  // the page change is over on the flow's clock
  }

  // Whether Return presses "Finish" once the page takes keys.
  bool finishesByReturnOnceThePauseIsOver() {
    if (!QTest::qWaitFor([&] { return !onboarding_.view->property("keysPaused").toBool(); }, 20'000)) return false;
    xdotool({"key", "Return"});
    return QTest::qWaitFor([&] { return settings.didOnboard(); }, 20'000);
  }

  OnboardingWindow onboarding_;
};

// The tools page comes by itself while the program is too busy to draw it:
// Returns meant for "Continue", read after the pause's time has gone by on
// the clock, are dropped all the same, for the page has not been seen.
TEST_F(QueuedKeys, ReturnsTypedWhileTheToolsPageIsNotYetDrawnDoNotPressFinish) {
  ASSERT_NO_FATAL_FAILURE(walkToTheToolsPage(shortPauseMs));
  KeysRead read(*onboarding_.window);
  xdotoolWhileBusy(sixReturns);
  ASSERT_TRUE(QTest::qWaitFor([&] { return read.count >= 6; }, 20'000)) << "the Returns were read";
  EXPECT_FALSE(settings.didOnboard()) << "a Return typed before the page showed pressed Finish";
  EXPECT_TRUE(finishesByReturnOnceThePauseIsOver());
}

// The page has been on screen, and the program stalls for longer than what
// is left of its pause: the Returns typed meanwhile, read once the pause's
// time is over, are dropped too, for the pause ends only at a frame drawn
// after them.
TEST_F(QueuedKeys, ReturnsTypedWhileTheProgramStallsAcrossThePausesEndDoNotPressFinish) {
  ASSERT_NO_FATAL_FAILURE(walkToTheToolsPage(3'600'000));
  RootViewWindow::settle(300);  // the page shows, and counts its pause
  ASSERT_TRUE(onboarding_.view->property("keysPaused").toBool());
  onboarding_.view->setProperty("keyPauseMs", shortPauseMs);  // what is left of it
  KeysRead read(*onboarding_.window);
  xdotoolWhileBusy(sixReturns);
  ASSERT_TRUE(QTest::qWaitFor([&] { return read.count >= 6; }, 20'000)) << "the Returns were read";
  EXPECT_FALSE(settings.didOnboard()) << "a Return typed in the pause pressed Finish";
  EXPECT_TRUE(finishesByReturnOnceThePauseIsOver());
}

class QueuedSheetKeys : public PopulatedWindowFixture {
 protected:
  void SetUp() override {
    applicationOnXvfb();
    PopulatedWindowFixture::SetUp();
    focus(view->window());
  }

  // An agent gives a widget an action; the consent sheet comes up by itself.
  std::string registerAction() {
    std::string id;
    for (const auto& widget : controller().widgets.widgets().value()) {
      if (widget.name == "Garden") id = widget.id;
    }
    EXPECT_TRUE(controller().core.parts().store->registerAction(
        id, {.actionId = "go", .capability = WidgetCapability::launchApp("Lights")}));
    controller().core.refresh();
    EXPECT_TRUE(runtime.waitUntil([&] { return controller().consent.pendingConsent().value().has_value(); }));
    return id;
  }
  bool asking() {
    runtime.drain();
    RootViewWindow::settle();
    return controller().consent.pendingConsent().value().has_value();
  }
  bool consented(const std::string& id) { return controller().consent.actionStatus().value().at(id).consented; }
  // The sheet's answers are lit once it takes keys.
  bool takesKeys() {
    auto* allow = view->lookUp("allow");
    return allow && allow->property("enabled").toBool();
  }
};

// The same for the consent sheet, whose question comes while the program is busy.
TEST_F(QueuedSheetKeys, ReturnsTypedBeforeTheSheetIsDrawnDoNotAllow) {
  view->root()->setProperty("consentKeyPauseMs", shortPauseMs);
  const auto garden = registerAction();
  KeysRead read(view->window());
  xdotoolWhileBusy(sixReturns);
  ASSERT_TRUE(QTest::qWaitFor([&] { return read.count >= 6; }, 20'000)) << "the Returns were read";
  EXPECT_TRUE(asking());
  EXPECT_FALSE(consented(garden));

  ASSERT_TRUE(QTest::qWaitFor([&] { return takesKeys(); }, 20'000));
  // xdotool may end before a busy window has read the key, and asking()
  // drains the grant that the key starts: read it first.
  xdotool({"key", "Return"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return read.count >= 7; }, 20'000)) << "the Return was read";
  EXPECT_FALSE(asking()) << "afterwards Return is Allow";
  EXPECT_TRUE(consented(garden));
}

}  // namespace
}  // namespace dovel::test
