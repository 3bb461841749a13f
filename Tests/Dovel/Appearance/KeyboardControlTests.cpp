// Keyboard control: enabling and disabling, the hot keys' slots and the
// devices' hot-key hints, seen by a paired device on the hub.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DovelServer/Catalogue/HubStore.hpp"
#include "support/Dovel/ControllerFixture.hpp"
#include "support/Dovel/PairedDevice.hpp"

namespace dovel::test {
namespace {

using ::testing::ElementsAre;

// Hot keys and a modifier watch that write down their calls; the test
// presses keys and modifiers through the handlers they were given.
struct RecordingKeys final : HotKeys, ModifierMonitor {
  // Records the call and keeps the slot handler, so a test presses the hot key for slot n by
  // calling slot(n) itself.
  void register_(SlotHandler onSlot) override {
    calls.push_back("register");
    slot = std::move(onSlot);
  }
  void unregister() override { calls.push_back("unregister"); }
  // Always reports the keys as available, which is why the first test can expect
  // hotKeysAvailable() to be true before anything is started.
  [[nodiscard]] bool available() const override { return true; }
  // Keeps the hint handler, so the test can report the modifiers going down with hints(true) and
  // coming up with hints(false).
  void install(HintHandler onChange) override {
    calls.push_back("install");
    hints = std::move(onChange);
  }
  void remove() override { calls.push_back("remove"); }

  // Calls are kept in arrival order, so tests can check that enabling registers before it installs
  // and that disabling unregisters before it removes.
  std::vector<std::string> calls;
  SlotHandler slot;
  HintHandler hints;
};

class HubControllerKeyboard : public ControllerFixture {
 protected:
  // The single RecordingKeys object serves as both the hot keys and the modifier watch; the
  // constructor runs before any test body calls controller(), so the hub is built with it.
  HubControllerKeyboard() {
    PlatformServices platform;
    platform.hotKeys = keys;
    platform.modifiers = keys;
    realPlatform = platform;
  }

  // The member initializer runs before the constructor body, so keys already exists when the
  // constructor copies it into the platform.
  std::shared_ptr<RecordingKeys> keys = std::make_shared<RecordingKeys>();
};

TEST_F(HubControllerKeyboard, EnablingAndDisablingEachTakeEffectOnceAndTheToggleIsStored) {
  auto& hub = controller();
  EXPECT_TRUE(hub.keyboard.hotKeysAvailable());
  hub.core.start();
  // With the stored setting off, starting touches no keys at all.
  EXPECT_THAT(keys->calls, ::testing::IsEmpty()) << "off unless the setting says on";

  // setKeyboardControl stores the toggle and enable/disable apply it; the call list at the end
  // shows each one took effect exactly once.
  hub.keyboard.setKeyboardControl(true);
  hub.keyboard.enableKeyboardControl();
  EXPECT_TRUE(hub.keyboard.keyboardControlEnabled().value());
  EXPECT_TRUE(settings.keyboardControl());
  hub.keyboard.setKeyboardControl(false);
  hub.keyboard.disableKeyboardControl();
  EXPECT_FALSE(hub.keyboard.keyboardControlEnabled().value());
  EXPECT_FALSE(settings.keyboardControl());
  EXPECT_THAT(keys->calls, ElementsAre("register", "install", "unregister", "remove"));
}

TEST_F(HubControllerKeyboard, TheStoredSettingEnablesItAtTheFirstStartOnly) {
  settings.setKeyboardControl(true);
  auto& hub = controller();
  hub.core.start();
  // A second start must not register or install again, so the list stays at two calls.
  hub.core.start();
  EXPECT_TRUE(hub.keyboard.keyboardControlEnabled().value());
  EXPECT_THAT(keys->calls, ElementsAre("register", "install"));
}

TEST_F(HubControllerKeyboard, SlotsOpenWidgetsByPlaceOrShowTheLauncherAndHintsGoOutOnChangeOnly) {
  settings.setKeyboardControl(true);
  startOnboarded();
  auto& hub = controller();
  // Clock is published before Notes, so Notes is the catalogue's second widget and slot 2 opens
  // it.
  hub.core.parts().store->publish("Clock", "<p>clock</p>");
  const auto notes = *hub.core.parts().store->publish("Notes", "<p>notes</p>");
  hub.core.refresh();
  runtime.drain();
  PairedDevice device(hub, "device-1");
  const auto drain = [this] { runtime.drain(); };
  ASSERT_TRUE(device.received("connected"));

  keys->slot(2);
  ASSERT_TRUE(device.received(R"({"type":"openWidget","id":")" + notes + R"("})", drain));
  // Slot 10 is not a widget's place; it shows the launcher.
  keys->slot(10);
  ASSERT_TRUE(device.received(R"({"type":"showLauncher"})", drain));
  // Beyond the catalogue's end (and below its start) a key does nothing.
  keys->slot(9);
  keys->slot(0);

  const std::string on = R"({"type":"hotkeyHints","on":true})";
  const std::string off = R"({"type":"hotkeyHints","on":false})";
  // Two presses in a row give one "on" message, because hints go out only when they change.
  keys->hints(true);
  keys->hints(true);
  ASSERT_TRUE(device.received(on, drain));
  // Disabling while Ctrl and Alt are held hides the hints, once.
  hub.keyboard.disableKeyboardControl();
  // A second disable sends nothing more.
  hub.keyboard.disableKeyboardControl();
  ASSERT_TRUE(device.received(off, drain));
  // Re-enabling and then pressing and releasing gives a fresh on and off; the 2 asks for the
  // second "off" heard overall.
  hub.keyboard.enableKeyboardControl();
  keys->hints(true);
  keys->hints(false);
  ASSERT_TRUE(device.received(off, drain, 2));
  runtime.drain();

  // Only the three message types under test are kept, since the device also hears others such as
  // "connected".
  std::vector<std::string> sent;
  for (const auto& message : device.messages()) {
    if (message.find("openWidget") != std::string::npos || message.find("showLauncher") != std::string::npos ||
        message.find("hotkeyHints") != std::string::npos) {
      sent.push_back(message);
    }
  }
  // Exactly six messages prove that slots 9 and 0, the repeated press and the second disable added
  // nothing.
  EXPECT_THAT(sent, ElementsAre(R"({"type":"openWidget","id":")" + notes + R"("})", R"({"type":"showLauncher"})", on,
                                off, on, off));
}

}  // namespace
}  // namespace dovel::test
