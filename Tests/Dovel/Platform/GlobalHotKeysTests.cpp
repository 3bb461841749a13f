/*
 * Runs the global hot keys and the hint monitor against a virtual X display, drives the keyboard
 * with xdotool, and uses OtherXClient to play another program that holds keys. Slot and hint
 * callbacks arrive on other threads, so they are collected in EventLog and awaited, while log
 * lines go to a plain vector. A DesktopSession whose second field is true is treated as Wayland,
 * so no hot keys can be registered for it.
 */
#include "Dovel/Platform/GlobalHotKeys.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Dovel/Platform/HotkeyHintMonitor.hpp"
#include "EventLog.hpp"
#include "OtherXClient.hpp"
#include "support/Dovel/XvfbDisplay.hpp"

namespace dovel {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class GlobalHotKeysTest : public ::testing::Test {
 protected:
  test::XvfbDisplay display_;
  test::EventLog<int> slots_;
  std::vector<std::string> log_;
  LogSink sink_ = [this](std::string_view line) { log_.emplace_back(line); };
};

TEST_F(GlobalHotKeysTest, PressesReachTheSlotCallbackAndAKeyHeldElsewhereIsSkipped) {
  // Another program holds Ctrl+Alt+5 before the application starts.
  test::OtherXClient other(display_.name());
  // A result of 0 means the other client now holds Ctrl+Alt+5.
  ASSERT_EQ(other.grabCtrlAlt('5'), 0);

  GlobalHotKeys keys({display_.name(), false}, sink_);
  keys.setOnSlot([this](int slot) { slots_.add(slot); });
  ASSERT_TRUE(keys.register_());
  EXPECT_TRUE(keys.register_()) << "a second register changes nothing";
  // Digits 1 to 9 map to slots 1 to 9, and 0 maps to slot 10; slot 5 is missing because that key
  // is held elsewhere.
  EXPECT_EQ(keys.registeredSlots(), (std::vector<int>{1, 2, 3, 4, 6, 7, 8, 9, 10}));
  // The skipped key is logged once, naming the key.
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_THAT(log_[0], HasSubstr("Ctrl+Alt+5"));

  display_.xdotool("key ctrl+alt+2");
  display_.xdotool("key ctrl+alt+0");
  display_.xdotool("key ctrl+alt+5");
  display_.xdotool("key ctrl+shift+alt+7");
  display_.xdotool("key ctrl+alt+3");
  // The Ctrl+Alt+5 press goes to the other client, and the extra Shift makes Ctrl+Shift+Alt+7 no
  // match, so only 2, 10 and 3 arrive.
  EXPECT_THAT(slots_.waitFor(3), ElementsAre(2, 10, 3));

  // Num Lock on: the same keys still work.
  display_.xdotool("key Num_Lock");
  // With Num Lock on, its modifier is part of the key state, so this press checks that the
  // registration also covers that state.
  display_.xdotool("key ctrl+alt+9");
  EXPECT_THAT(slots_.waitFor(4), ElementsAre(2, 10, 3, 9));

  // A repeated unregister must do nothing.
  keys.unregister();
  keys.unregister();
  EXPECT_TRUE(keys.registeredSlots().empty());
}

TEST_F(GlobalHotKeysTest, UnregisteringReleasesTheKeysForOtherPrograms) {
  GlobalHotKeys keys({display_.name(), false}, sink_);
  ASSERT_TRUE(keys.register_());
  test::OtherXClient other(display_.name());
  // A nonzero X error shows that the key is already grabbed by the application.
  EXPECT_NE(other.grabCtrlAlt('1'), 0) << "held by the application";
  keys.unregister();
  EXPECT_EQ(other.grabCtrlAlt('1'), 0);
}

TEST_F(GlobalHotKeysTest, UnavailableSessionsAreReportedOnce) {
  struct Case {
    DesktopSession session;
    const char* reason;
  };
  const Case cases[] = {
      {{display_.name(), true}, "Wayland"},
      {{std::nullopt, false}, "without an X display"},
      {{":4242", false}, ":4242"},
  };
  for (const auto& c : cases) {
    log_.clear();
    GlobalHotKeys keys(c.session, sink_);
    HotkeyHintMonitor hints(c.session, sink_);
    EXPECT_FALSE(keys.register_());
    EXPECT_FALSE(keys.register_());
    EXPECT_FALSE(hints.start([](bool) {}));
    // One line comes from the hot keys, even though register_ is called twice, and one comes from
    // the hint monitor.
    ASSERT_EQ(log_.size(), 2u) << c.reason;
    EXPECT_THAT(log_[0], HasSubstr(c.reason));
  }
  EXPECT_FALSE(GlobalHotKeys({display_.name(), true}).available());
  EXPECT_TRUE(GlobalHotKeys({display_.name(), false}).available());
}

TEST_F(GlobalHotKeysTest, HoldingExactlyCtrlAndAltTurnsTheHintsOn) {
  test::EventLog<bool> hints;
  HotkeyHintMonitor monitor({display_.name(), false}, sink_);
  ASSERT_TRUE(monitor.start([&](bool on) { hints.add(on); }));

  // Num Lock changes no hint state, so no callback is expected for it.
  display_.xdotool("key Num_Lock");  // ignored
  display_.xdotool("keydown ctrl");
  display_.xdotool("keydown alt");
  EXPECT_THAT(hints.waitFor(1), ElementsAre(true));
  display_.xdotool("keydown shift");
  // Adding Shift means the held keys are no longer exactly Ctrl and Alt, so the hints turn off.
  EXPECT_THAT(hints.waitFor(2), ElementsAre(true, false));
  display_.xdotool("keyup shift");
  EXPECT_THAT(hints.waitFor(3), ElementsAre(true, false, true));
  display_.xdotool("keyup alt");
  display_.xdotool("keyup ctrl");
  // Only one false arrives, after Alt is released; releasing Ctrl afterwards changes nothing more.
  EXPECT_THAT(hints.waitFor(4), ElementsAre(true, false, true, false));
  // Releasing one key after the other changed the answer once; holding both
  // again is the next change.
  display_.xdotool("keydown ctrl+alt");
  EXPECT_THAT(hints.waitFor(5), ElementsAre(true, false, true, false, true));
  display_.xdotool("keyup ctrl+alt");
  monitor.stop();
  EXPECT_TRUE(log_.empty());
}

}  // namespace
}  // namespace dovel
