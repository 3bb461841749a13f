// The program's platform services that need a desktop or a network: X hot
// keys under Xvfb reaching a paired device, and the Avahi announcement in a
// network namespace of the test's own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Dovel/Platform/AvahiNamespace.hpp"
#include "Dovel/Platform/OtherXClient.hpp"
#include "DovelServer/Catalogue/HubStore.hpp"
#include "support/Dovel/LinuxPlatformFixture.hpp"
#include "support/Dovel/PairedDevice.hpp"
#include "support/Dovel/Ports.hpp"
#include "support/Dovel/XvfbDisplay.hpp"
#include "support/Eventually.hpp"

namespace dovel::test {
namespace {

using std::chrono::milliseconds;
using test::eventually;
using test::outputOf;

using LinuxPlatformDesktop = LinuxPlatformFixture;

// An X display that outlives the controller, whose X connections would
// otherwise end the process when the display goes first.
class LinuxPlatformUnderXvfb : public LinuxPlatformFixture {
 protected:
  test::XvfbDisplay display;
};

TEST_F(LinuxPlatformUnderXvfb, CtrlAltKeysOpenWidgetsOnAPairedDeviceAndHoldingThemShowsTheHints) {
  // Another program holds Ctrl+Alt+3 before the application asks.
  test::OtherXClient other(display.name());
  // A result of 0 means the other client's grab took hold, so Ctrl+Alt+3 is already taken when the
  // application asks for its keys.
  ASSERT_EQ(other.grabCtrlAlt('3'), 0);
  // The session, the setting and the published widgets are all in place before useLinuxPlatform
  // and startOnboarded, which set the platform and the hub up from them.
  places.session = DesktopSession{.x11Display = display.name()};
  settings.setKeyboardControl(true);
  useLinuxPlatform();
  auto& hub = controller();
  const auto first = *hub.core.parts().store->publish("Clock", "<p>clock</p>");
  const auto second = *hub.core.parts().store->publish("Notes", "<p>notes</p>");
  // The third widget makes Ctrl+Alt+3 a key with a widget behind it, yet the hot keys are still
  // reported as available.
  hub.core.parts().store->publish("Weather", "<p>weather</p>");
  startOnboarded();
  EXPECT_TRUE(hub.keyboard.hotKeysAvailable());
  EXPECT_TRUE(hub.keyboard.keyboardControlEnabled().value());
  PairedDevice device(hub, "device-1");
  // Passing drain to received lets each wait pump the runtime, so the hub can send messages while
  // the test waits for them.
  const auto drain = [this] { runtime.drain(); };
  ASSERT_TRUE(device.received("connected", drain));

  // Digits choose widgets by the order they were published, so 2 opens the second and 1 the first.
  // 0 opens the launcher instead.
  display.xdotool("key ctrl+alt+2");
  EXPECT_TRUE(device.received(R"({"type":"openWidget","id":")" + second + R"("})", drain));
  display.xdotool("key ctrl+alt+0");
  EXPECT_TRUE(device.received(R"({"type":"showLauncher"})", drain));
  display.xdotool("key ctrl+alt+1");
  EXPECT_TRUE(device.received(R"({"type":"openWidget","id":")" + first + R"("})", drain));

  const std::string on = R"({"type":"hotkeyHints","on":true})";
  const std::string off = R"({"type":"hotkeyHints","on":false})";
  // The hint messages already received are counted first, so each wait asks for one more rather
  // than being met by an earlier one.
  const auto shown = device.count(on);
  display.xdotool("keydown ctrl+alt");
  EXPECT_TRUE(device.received(on, drain, shown + 1));
  display.xdotool("keyup ctrl+alt");
  EXPECT_TRUE(device.received(off, drain, shown + 1));
}

TEST_F(LinuxPlatformDesktop, WithoutAnXDisplayHotKeysAreUnavailable) {
  // A Wayland session with no X display name.
  places.session = DesktopSession{.wayland = true};
  settings.setKeyboardControl(true);
  useLinuxPlatform();
  auto& hub = controller();
  hub.core.start();
  EXPECT_FALSE(hub.keyboard.hotKeysAvailable());
}

// -r resolves each service, -t stops after the current list and -p prints parsable lines split by
// semicolons. Error output is merged in so that failure messages show the reason.
std::string browse() { return outputOf("avahi-browse -rtp _dovel._tcp 2>&1"); }

TEST_F(LinuxPlatformDesktop, TheHubIsFoundByTheComputersNameWhileOnlineAndTheNetworkMayBeUsed) {
  test::AvahiNamespace network(home.path());
  if (!network.ready()) GTEST_SKIP() << "needs root to start avahi-daemon in a network namespace";
  {
    // The port is held only inside this block. Its number is kept for the hub's device listener
    // once the block releases it.
    OccupiedPort free;
    devicePort = free.port();
  }
  useLinuxPlatform();
  startOnboarded();
  auto& hub = controller();
  // The expected line is a resolved entry (=) on loopback over IPv4. Avahi escapes the space in
  // the name as \032.
  const std::string found = "=;lo;IPv4;Test\\032Desk;_dovel._tcp;local;";
  ASSERT_TRUE(eventually([&] { return browse().find(found) != std::string::npos; })) << browse();
  EXPECT_NE(browse().find(";" + std::to_string(devicePort) + ";"), std::string::npos) << browse();

  hub.core.setOnline(false);
  // Advancing the clock by 250 ms gives the hub room to stop after going offline, and its
  // announcement must then vanish from the browse output.
  runtime.advance(milliseconds(250));
  EXPECT_FALSE(hub.core.running().value());
  EXPECT_TRUE(eventually([&] { return browse().find("Test\\032Desk") == std::string::npos; })) << browse();

  std::optional<bool> granted;
  // The answer arrives through the callback, so the test waits for it to be set and then expects
  // the access to be granted.
  hub.login.requestLocalNetworkAuthorization([&](bool answer) { granted = answer; });
  EXPECT_TRUE(runtime.waitUntil([&] { return granted.has_value(); }));
  EXPECT_EQ(granted, true);
}

}  // namespace
}  // namespace dovel::test
