// A key held down on a real X server, as a finger holds it: xdotool presses
// it through the server, whose auto-repeat then sends pairs of a release and
// a press until it is let go. Qt flags only some of those pairs as repeats;
// one press of the finger must still press once, and nothing that takes the
// keys meanwhile; keys taken in turn, or overlapping, press once each. The
// main window's root view over a running hub, drawn on an Xvfb of the
// test's own rather than offscreen.
#include <QSignalSpy>

#include <map>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Dovel/Platform/OtherXClient.hpp"
#include "DovelServer/Catalogue/HubStore.hpp"
#include "SentKeyEvents.hpp"
#include "XvfbApplication.hpp"
#include "support/Dovel/KeyboardFocus.hpp"
#include "support/Dovel/PopulatedWindowFixture.hpp"

namespace dovel::test {
namespace {

// What of a key reaches the window: each press, and whether the last event
// was a release not flagged as a repeat (the key let go).
class KeyWatch : public QObject {
 public:
  KeyWatch(QWindow& window, Qt::Key key) : window_(window), key_(key) { window_.installEventFilter(this); }
  ~KeyWatch() override { window_.removeEventFilter(this); }

  int presses = 0;
  bool letGo = false;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != key_) return false;
    if (event->type() == QEvent::KeyPress) ++presses;
    letGo = event->type() == QEvent::KeyRelease && !key->isAutoRepeat();
    return false;
  }

 private:
  QWindow& window_;
  Qt::Key key_;
};

// A key event sent straight to the window: the key's xdotool name and Qt
// key, press or release, and the server time it is stamped with.
struct Sent {
  const char* name;
  Qt::Key key;
  bool press;
  unsigned long time;
};

std::vector<Sent> space(unsigned long pressedAt, unsigned long releasedAt) {
  return {{"space", Qt::Key_Space, true, pressedAt}, {"space", Qt::Key_Space, false, releasedAt}};
}
std::vector<Sent> returnTap(unsigned long pressedAt, unsigned long releasedAt) {
  return {{"Return", Qt::Key_Return, true, pressedAt}, {"Return", Qt::Key_Return, false, releasedAt}};
}
std::vector<Sent> taps(std::initializer_list<std::vector<Sent>> each) {
  std::vector<Sent> events;
  for (const auto& one : each) events.insert(events.end(), one.begin(), one.end());
  return events;
}

// How many presses and releases of each key have reached the window, once
// HeldKeys has had its say: each event the server sends reaches it at least once.
class KeyEventsRead : public QObject {
 public:
  explicit KeyEventsRead(QWindow& window) : window_(window) { window_.installEventFilter(this); }
  ~KeyEventsRead() override { window_.removeEventFilter(this); }

  [[nodiscard]] int count(Qt::Key key, bool press) const {
    const auto found = counts_.find({key, press});
    return found == counts_.end() ? 0 : found->second;
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
      ++counts_[{static_cast<Qt::Key>(static_cast<QKeyEvent*>(event)->key()), event->type() == QEvent::KeyPress}];
    }
    return false;
  }

 private:
  QWindow& window_;
  std::map<std::pair<Qt::Key, bool>, int> counts_;
};

class HeldKey : public PopulatedWindowFixture {
 protected:
  void SetUp() override {
    applicationOnXvfb();
    PopulatedWindowFixture::SetUp();
    // The X server's keys go to the window that has its focus.
    focus(view->window());
  }

  // Holds the key (an xdotool key name) down in the window for 1.5 s through
  // the X server; returns how many presses the server sent, its repeats
  // included.
  int hold(const QString& name, Qt::Key key) {
    KeyWatch watch(view->window(), key);
    xdotool({"keydown", name, "sleep", "1.5", "keyup", name});
    EXPECT_TRUE(QTest::qWaitFor([&] { return watch.letGo; }, 5000)) << "the key's release came";
    RootViewWindow::settle();
    return watch.presses;
  }

  std::string widgetNamed(const std::string& name) {
    for (const auto& widget : controller().widgets.widgets().value()) {
      if (widget.name == name) return widget.id;
    }
    return {};
  }
  // An agent gives the widget an action: its consent sheet comes up, taking keys at once.
  void askConsent(const std::string& widgetId, const WidgetCapability& capability) {
    ASSERT_TRUE(
        controller().core.parts().store->registerAction(widgetId, {.actionId = "go", .capability = capability}));
    controller().core.refresh();
    ASSERT_TRUE(runtime.waitUntil([&] { return controller().consent.pendingConsent().value().has_value(); }));
    RootViewWindow::settle();
  }
  // A tap of the key read late, once the finger holds it again in another
  // program's window, which takes the keyboard; let go there, and the
  // keyboard back in the window.
  void tapReadLateAsTheKeyboardLeaves(const QString& name) {
    OtherXClient other(testDisplay().name());
    xdotoolWhileBusy({"key", name, "windowfocus", "--sync", QString::number(other.mapWindow()), "keydown", name});
    ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::applicationState() != Qt::ApplicationActive; }, 20'000))
        << "the window lost the keyboard";
    xdotool({"keyup", name});
    focus(view->window());
  }
  bool tabTo(KeyboardFocus& keys, const QString& name) {
    for (int i = 0; i < 24; ++i) {
      keys.press(Qt::Key_Tab);
      if (keys.holder() && keys.holder()->objectName() == name) return true;
    }
    return false;
  }

  // Sends the events straight to the window, stamped as given, each read
  // before the next is sent, or all at once while the program reads
  // nothing; returns once the window has read every one.
  void replay(const std::vector<Sent>& events, bool readAtOnce) {
    KeyEventsRead read(view->window());
    std::map<std::pair<Qt::Key, bool>, int> sent;
    const auto allRead = [&] {
      return QTest::qWaitFor([&] {
        for (const auto& [event, count] : sent) {
          if (read.count(event.first, event.second) < count) return false;
        }
        return true;
      });
    };
    for (const auto& event : events) {
      sendKeyEvent(testDisplay().name(), view->window().winId(), event.name, event.press, event.time);
      ++sent[{event.key, event.press}];
      if (!readAtOnce) {
        ASSERT_TRUE(allRead()) << "the window read the event";
      }
    }
    ASSERT_TRUE(allRead()) << "the window read every event";
    RootViewWindow::settle();
  }
};

TEST_F(HeldKey, AHeldReturnOrSpacePressesARowOnce) {
  KeyboardFocus keys(view->window());
  const auto row = QString::fromStdString("row-" + widgetNamed("Clock"));
  ASSERT_TRUE(tabTo(keys, row));
  QSignalSpy pressed(keys.holder(), SIGNAL(pressedByKey()));
  for (auto [name, key] : {std::pair{"Return", Qt::Key_Return}, std::pair{"space", Qt::Key_Space}}) {
    SCOPED_TRACE(name);
    pressed.clear();
    EXPECT_GT(hold(name, key), 5) << "the server repeated the key";
    EXPECT_EQ(pressed.count(), 1);
  }
}

// The honest case beside it: a finger that taps and presses again before
// the program has read the first release (busy meanwhile) presses twice,
// though the server still holds the key when that release is read.
TEST_F(HeldKey, ATapAndASecondPressReadLatePressTwice) {
  KeyboardFocus keys(view->window());
  ASSERT_TRUE(tabTo(keys, QString::fromStdString("row-" + widgetNamed("Clock"))));
  QSignalSpy pressed(keys.holder(), SIGNAL(pressedByKey()));
  KeyWatch watch(view->window(), Qt::Key_Return);
  xdotoolWhileBusy({"key", "Return", "sleep", "0.1", "keydown", "Return"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return watch.presses >= 2; }, 5000));
  xdotool({"keyup", "Return"});
  EXPECT_TRUE(QTest::qWaitFor([&] { return watch.letGo; }, 5000));
  RootViewWindow::settle();
  EXPECT_EQ(pressed.count(), 2);
}

// Space and Return taken in turn, each press of a finger one press of the
// row: as a person types them, quickly; read late, while the program is
// busy and the next Space is already down on the server when the first
// one's release is read; overlapping, each key down before the other is let
// go; and a tap inside a held key, whose repeats still press nothing.
TEST_F(HeldKey, SpaceAndReturnInTurnPressARowOncePerPress) {
  KeyboardFocus keys(view->window());
  ASSERT_TRUE(tabTo(keys, QString::fromStdString("row-" + widgetNamed("Clock"))));
  QSignalSpy pressed(keys.holder(), SIGNAL(pressedByKey()));
  struct Case {
    const char* name;
    QStringList whileBusy;  // typed while the program reads nothing
    QStringList then;       // typed while it reads each key as it comes; ends letting Return go
    int spaces;
    int returns;
  };
  const Case cases[] = {
      {"in turn", {}, {"key", "--delay", "5", "space", "Return", "space", "Return", "space", "Return"}, 3, 3},
      {"read late", {"key", "space", "Return", "keydown", "space"}, {"keyup", "space", "key", "Return"}, 2, 2},
      {"overlapping", {}, {"keydown", "space", "keydown", "Return", "keyup", "space", "keyup", "Return"}, 1, 1},
      {"one inside the other",
       {},
       {"keydown", "Return", "keydown", "space", "keyup", "space", "keyup", "Return"},
       1,
       1},
      {"rolling",
       {},
       {"keydown", "space", "keydown", "Return", "keyup", "space", "keydown", "space", "keyup", "Return", "keydown",
        "Return", "keyup", "space", "keyup", "Return"},
       2,
       2},
      {"a tap inside a held key", {}, {"keydown", "Return", "sleep", "1", "key", "space", "keyup", "Return"}, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pressed.clear();
    KeyWatch returns(view->window(), Qt::Key_Return);
    if (!c.whileBusy.isEmpty()) xdotoolWhileBusy(c.whileBusy);
    xdotool(c.then);
    // The server's repeats count among the presses the window sees.
    EXPECT_TRUE(QTest::qWaitFor([&] { return returns.presses >= c.returns && returns.letGo; }, 5000))
        << "the last Return's release came";
    RootViewWindow::settle();
    EXPECT_EQ(pressed.count(), c.spaces + c.returns);
  }
}

// The focus history after which taps were lost: a sheet answered by keys,
// then a tap of Space on the row read late, once the finger already holds
// Space in another program's window, which takes the keyboard. The tap's
// release looked like a repeat's, whose press went there; it is the
// finger's, and presses the row before the keys leave it. Back in the
// window, each tap presses the row once, Space alone and Space and Return
// in turn.
TEST_F(HeldKey, EachTapPressesARowOnceAfterASheetAnsweredByKeysAndTheWindowRefocused) {
  KeyboardFocus keys(view->window());
  const auto row = QString::fromStdString("row-" + widgetNamed("Clock"));
  ASSERT_TRUE(tabTo(keys, row));
  auto* rowItem = keys.holder();
  QSignalSpy pressed(rowItem, SIGNAL(pressedByKey()));

  ASSERT_NO_FATAL_FAILURE(askConsent(widgetNamed("Garden"), WidgetCapability::launchApp("Lights")));
  xdotool({"key", "Return"});
  // A busy program reads the key, and closes the sheet, when it can.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        runtime.drain();
        return !controller().consent.pendingConsent().value().has_value() && keys.holder() == rowItem;
      },
      20'000))
      << "Return allowed, and the row took the keys back";

  ASSERT_NO_FATAL_FAILURE(tapReadLateAsTheKeyboardLeaves("space"));
  ASSERT_EQ(keys.holder(), rowItem);
  RootViewWindow::settle();
  EXPECT_EQ(pressed.count(), 1) << "the tap read late pressed the row";

  struct Case {
    const char* name;
    std::vector<std::pair<const char*, Qt::Key>> taps;
  };
  const std::pair space{"space", Qt::Key_Space};
  const std::pair returnKey{"Return", Qt::Key_Return};
  const Case cases[] = {{"Space alone", {space, space, space, space}},
                        {"in turn", {space, returnKey, space, returnKey}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [name, key] : c.taps) {
      const auto before = pressed.count();
      KeyWatch watch(view->window(), key);
      xdotool({"key", name});
      ASSERT_TRUE(QTest::qWaitFor([&] { return watch.letGo; }, 5000)) << "the tap's release came";
      RootViewWindow::settle();
      EXPECT_EQ(pressed.count() - before, 1) << name;
    }
  }
}

// A tap of Space read late, after Tab and while Space is down again on the
// server: the tap presses the row it went down on before the keys move on,
// and the next press of Space presses what Tab moved to.
TEST_F(HeldKey, ATapReadLateBeforeTabPressesTheRowItWentDownOn) {
  KeyboardFocus keys(view->window());
  ASSERT_TRUE(tabTo(keys, QString::fromStdString("row-" + widgetNamed("Clock"))));
  auto* row = keys.holder();
  QSignalSpy rowPressed(row, SIGNAL(pressedByKey()));
  xdotoolWhileBusy({"key", "space", "Tab", "keydown", "space"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return keys.holder() != row; })) << "Tab moved the keys on";
  auto* next = keys.holder();
  QSignalSpy nextPressed(next, SIGNAL(pressedByKey()));
  KeyWatch spaces(view->window(), Qt::Key_Space);
  xdotool({"keyup", "space"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return spaces.letGo; }, 5000)) << "the last Space's release came";
  RootViewWindow::settle();
  EXPECT_EQ(rowPressed.count(), 1) << "the tap pressed the row";
  EXPECT_EQ(nextPressed.count(), 1) << next->objectName().toStdString();
}

// Return held on "Allow" of a command's sheet allows it once the key is let
// go; the row behind, which takes the keys back, is pressed no time at all.
TEST_F(HeldKey, AHeldReturnOnAllowAllowsAndPressesNothingBehindTheSheet) {
  KeyboardFocus keys(view->window());
  const auto row = QString::fromStdString("row-" + widgetNamed("Clock"));
  ASSERT_TRUE(tabTo(keys, row));
  QSignalSpy pressed(keys.holder(), SIGNAL(pressedByKey()));

  const auto shell = widgetNamed("Weather");
  ASSERT_NO_FATAL_FAILURE(askConsent(shell, WidgetCapability::rawCommand("touch ran")));
  ASSERT_TRUE(tabTo(keys, "allow"));

  EXPECT_GT(hold("Return", Qt::Key_Return), 5) << "the server repeated the key";
  runtime.drain();
  RootViewWindow::settle();
  EXPECT_TRUE(controller().consent.actionStatus().value().at(shell).consented) << "Allow was pressed";
  EXPECT_FALSE(controller().consent.pendingConsent().value().has_value());
  ASSERT_TRUE(keys.holder());
  EXPECT_EQ(keys.holder()->objectName(), row) << "the row took the keys back";
  EXPECT_EQ(pressed.count(), 0) << "the row was pressed by the repeats";
}

// Return held on the "Show all" of a sheet without a raw command, where
// Return otherwise answers Allow: the whole path opens once, and neither
// the repeats nor the release answer the sheet behind it.
TEST_F(HeldKey, AHeldReturnOnAShowAllOpensTheWholeTextAndAnswersNothing) {
  KeyboardFocus keys(view->window());
  std::string path = "/home/me/";
  for (int i = 0; i < 20'000; ++i) path += "a/";
  path += "backup.sh";
  const auto script = widgetNamed("Weather");
  ASSERT_NO_FATAL_FAILURE(askConsent(script, WidgetCapability::runScript(path)));
  ASSERT_TRUE(tabTo(keys, "showAll")) << "the cut path has its Show all";

  EXPECT_GT(hold("Return", Qt::Key_Return), 5) << "the server repeated the key";
  runtime.drain();
  RootViewWindow::settle();
  auto* whole = view->find("wholeText");
  ASSERT_TRUE(whole);
  EXPECT_TRUE(whole->property("opened").toBool()) << "the whole path opened";
  EXPECT_TRUE(controller().consent.pendingConsent().value().has_value()) << "the sheet was answered";
  EXPECT_FALSE(controller().consent.actionStatus().value().at(script).consented);

  keys.press(Qt::Key_Escape);
  RootViewWindow::settle();
  EXPECT_FALSE(whole->property("opened").toBool());
  ASSERT_TRUE(keys.holder());
  EXPECT_EQ(keys.holder()->objectName(), "showAll") << "the keys went back to the button that opened it";
  EXPECT_TRUE(controller().consent.pendingConsent().value().has_value());
}

// Return held on a row and let go in another program's window: back in the
// window, the first tap presses the row. Beside it, a key held down in
// another program while the keyboard comes to the window presses nothing
// here: its repeats are still a repeat's.
TEST_F(HeldKey, AKeyLetGoInAnotherProgramsWindowLeavesTheNextTapWhole) {
  KeyboardFocus keys(view->window());
  const auto row = QString::fromStdString("row-" + widgetNamed("Clock"));
  ASSERT_TRUE(tabTo(keys, row));
  QSignalSpy pressed(keys.holder(), SIGNAL(pressedByKey()));
  OtherXClient other(testDisplay().name());
  const auto elsewhere = QString::number(other.mapWindow());
  KeyWatch watch(view->window(), Qt::Key_Return);
  // Busy meanwhile, so that the program reads each repeat's release and press at once, and flags both.
  xdotoolWhileBusy({"keydown", "Return", "sleep", "1.5", "windowfocus", "--sync", elsewhere, "keyup", "Return"});
  EXPECT_TRUE(QTest::qWaitFor([&] { return watch.presses > 5; }, 5000)) << "the server repeated the key";
  ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::applicationState() != Qt::ApplicationActive; }, 20'000))
      << "the window lost the keyboard";
  focus(view->window());
  ASSERT_EQ(keys.holder()->objectName(), row);

  watch.letGo = false;
  xdotool({"key", "Return"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return watch.letGo; }, 5000)) << "the tap's release came";
  RootViewWindow::settle();
  EXPECT_EQ(pressed.count(), 1) << "the tap pressed the row";
  const auto pressesAfterTap = pressed.count();

  watch.letGo = false;
  xdotool({"windowfocus", "--sync", elsewhere, "keydown", "Return", "sleep", "1", "windowfocus", "--sync",
           QString::number(view->window().winId()), "sleep", "1.5", "keyup", "Return"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return watch.letGo; }, 5000)) << "the held key's release came";
  RootViewWindow::settle();
  EXPECT_EQ(pressed.count(), pressesAfterTap) << "a key held in from another program pressed the row";
}

// Space held on a row and let go in another program's window, the keyboard
// back before the program noticed it had left: Qt flags the key's next
// press here as a repeat. Once a sheet answered by a click has taken the
// keys from the row and given them back, each tap presses the row once.
TEST_F(HeldKey, EachTapPressesARowOnceAfterSpaceWasLetGoElsewhereForAMoment) {
  KeyboardFocus keys(view->window());
  ASSERT_TRUE(tabTo(keys, QString::fromStdString("row-" + widgetNamed("Clock"))));
  auto* row = keys.holder();
  QSignalSpy pressed(row, SIGNAL(pressedByKey()));
  OtherXClient other(testDisplay().name());
  KeyWatch watch(view->window(), Qt::Key_Space);
  xdotool({"keydown", "space", "sleep", "1"});
  // Busy meanwhile: the program reads the keyboard leave and come back at once.
  xdotoolWhileBusy({"windowfocus", "--sync", QString::number(other.mapWindow()), "keyup", "space", "windowfocus",
                    "--sync", QString::number(view->window().winId())});
  RootViewWindow::settle();
  EXPECT_GT(watch.presses, 5) << "the server repeated the key";
  ASSERT_TRUE(QTest::qWaitForWindowActive(&view->window()));

  ASSERT_NO_FATAL_FAILURE(askConsent(widgetNamed("Garden"), WidgetCapability::launchApp("Lights")));
  view->click(qobject_cast<QQuickItem*>(view->find("notNow")));
  runtime.drain();
  RootViewWindow::settle();
  ASSERT_FALSE(controller().consent.pendingConsent().value().has_value()) << "the click answered the sheet";
  ASSERT_EQ(keys.holder(), row) << "the row took the keys back";

  for (int tap = 1; tap <= 3; ++tap) {
    SCOPED_TRACE(tap);
    const auto before = pressed.count();
    watch.letGo = false;
    xdotool({"key", "space"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch.letGo; }, 5000)) << "the tap's release came";
    RootViewWindow::settle();
    EXPECT_EQ(pressed.count() - before, 1);
  }
}

// The server repeats a held Space at the moment the finger lets it go: the
// repeat's release, its press and the finger's release come stamped alike,
// and the program reads the repeat's release only once the key is up. It
// goes on as the finger's; the rest presses the row no second time.
TEST_F(HeldKey, AHeldSpaceRepeatedAsTheFingerLetsGoPressesARowOnce) {
  KeyboardFocus keys(view->window());
  ASSERT_TRUE(tabTo(keys, QString::fromStdString("row-" + widgetNamed("Clock"))));
  QSignalSpy pressed(keys.holder(), SIGNAL(pressedByKey()));
  KeyWatch watch(view->window(), Qt::Key_Space);
  const auto send = [&](bool press, unsigned long time) {
    sendKeyEvent(testDisplay().name(), view->window().winId(), "space", press, time);
  };
  send(true, 10'000);
  ASSERT_TRUE(QTest::qWaitFor([&] { return watch.presses == 1; }, 5000)) << "the press came";
  send(false, 10'660);
  ASSERT_TRUE(QTest::qWaitFor([&] { return watch.letGo; }, 5000)) << "the repeat's release came on its own";
  watch.letGo = false;
  send(true, 10'660);
  send(false, 10'660);
  ASSERT_TRUE(QTest::qWaitFor([&] { return watch.letGo; }, 5000)) << "the finger's release came";
  RootViewWindow::settle();
  EXPECT_EQ(pressed.count(), 1);
}

// Key events sent to the window with no time (stamped 0, as XSendEvent with
// CurrentTime sends them, and as xdotool sends a key to a window that does
// not have the keyboard yet) tell nothing of a repeat: each tap presses the
// row once, read as it comes or all at once, alone, in turn with another
// key, or among timed taps. Beside them, the server's repeat of a held key,
// stamped alike with its release, still presses nothing more.
TEST_F(HeldKey, TapsSentWithNoTimePressARowOnceEach) {
  KeyboardFocus keys(view->window());
  ASSERT_TRUE(tabTo(keys, QString::fromStdString("row-" + widgetNamed("Clock"))));
  QSignalSpy pressed(keys.holder(), SIGNAL(pressedByKey()));
  struct Case {
    const char* name;
    std::vector<Sent> events;
    bool readAtOnce;  // all sent while the program reads nothing
    int presses;
  };
  const Case cases[] = {
      {"Space three times, read as it comes", taps({space(0, 0), space(0, 0), space(0, 0)}), false, 3},
      {"Space three times, read at once", taps({space(0, 0), space(0, 0), space(0, 0)}), true, 3},
      {"Return and Space in turn", taps({returnTap(0, 0), space(0, 0), returnTap(0, 0), space(0, 0)}), false, 4},
      {"among timed taps", taps({space(50'000, 50'006), space(0, 0), space(0, 0), space(51'200, 51'206), space(0, 0)}),
       false, 5},
      {"a held Space, its repeat stamped with its release",
       {{"space", Qt::Key_Space, true, 60'000},
        {"space", Qt::Key_Space, false, 60'660},
        {"space", Qt::Key_Space, true, 60'660},
        {"space", Qt::Key_Space, false, 60'700}},
       true,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pressed.clear();
    ASSERT_NO_FATAL_FAILURE(replay(c.events, c.readAtOnce));
    EXPECT_EQ(pressed.count(), c.presses);
  }
}

// The server sends a repeat's press right behind its release. A press that
// comes a few milliseconds after its key's release, with another key's
// event between them, is a new press: Return tapped again, fast, while
// Space went down on the row, or Shift, between its taps. (A held key's
// pair as the finger lets it go, with nothing between, presses nothing:
// AHeldSpaceRepeatedAsTheFingerLetsGoPressesARowOnce.)
TEST_F(HeldKey, AKeysPressRightAfterItsReleaseWithAnotherKeyBetweenIsANewPress) {
  KeyboardFocus keys(view->window());
  ASSERT_TRUE(tabTo(keys, QString::fromStdString("row-" + widgetNamed("Clock"))));
  QSignalSpy pressed(keys.holder(), SIGNAL(pressedByKey()));
  struct Case {
    const char* name;
    const char* between;
    Qt::Key betweenKey;
    int presses;
  };
  const Case cases[] = {{"Space held between", "space", Qt::Key_Space, 3},
                        {"Shift held between", "Shift_L", Qt::Key_Shift, 2}};
  unsigned long at = 70'000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pressed.clear();
    ASSERT_NO_FATAL_FAILURE(replay({{"Return", Qt::Key_Return, true, at},
                                    {"Return", Qt::Key_Return, false, at + 100},
                                    {c.between, c.betweenKey, true, at + 103},
                                    {"Return", Qt::Key_Return, true, at + 106},
                                    {"Return", Qt::Key_Return, false, at + 200},
                                    {c.between, c.betweenKey, false, at + 250}},
                                   false));
    EXPECT_EQ(pressed.count(), c.presses);
    at += 10'000;
  }
}

// A tap read late, while the finger already holds the key again in another
// program's window: its release looked like a repeat's, whose press went
// there. Once the window has lost the keyboard nothing of it is left: the
// next real press of that key, back in the window, reaches its shortcut.
TEST_F(HeldKey, AKeyPressedInAnotherProgramsWindowLeavesNothingBehindWhenTheKeysComeBack) {
  ASSERT_NO_FATAL_FAILURE(tapReadLateAsTheKeyboardLeaves("Escape"));

  const auto lamp = widgetNamed("Garden");
  ASSERT_NO_FATAL_FAILURE(askConsent(lamp, WidgetCapability::launchApp("Lights")));
  xdotool({"key", "Escape"});
  runtime.drain();
  RootViewWindow::settle();
  EXPECT_FALSE(controller().consent.pendingConsent().value().has_value()) << "Escape was Not now";
  EXPECT_TRUE(controller().consent.dismissedConsent().contains(lamp));
}

}  // namespace
}  // namespace dovel::test
