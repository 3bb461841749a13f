// The look the controller tells the devices: the style, and the desktop's
// changes as the appearance source reports them.
#include <gtest/gtest.h>

#include "DovelServer/Pairing/PairingService.hpp"
#include "support/Dovel/ControllerFixture.hpp"
#include "support/Dovel/FieldLog.hpp"
#include "support/Dovel/TestDevice.hpp"

namespace dovel::test {
namespace {

using Appearance = ControllerFixture;

TEST_F(Appearance, EveryChangeOfStyleOrDesktopReachesTheDevices) {
  startOnboarded();
  auto& hub = controller();
  TestDevice device("https://127.0.0.1:" + std::to_string(hub.core.listeningPorts()->devicePort),
                    hub.core.parts().credential->fingerprint,
                    hub.core.parts().pairing->currentPairingToken(runtime.now()), "tablet");
  ASSERT_TRUE(device.connect());
  ASSERT_TRUE(device.received(R"({"type":"macReady","ready":true})")) << "the last of the catch-up";
  FieldLog fields(hub);
  const auto heardBefore = device.messages().size();

  // The dark style: the source, told so, looks dark.
  appearance->dark = true;
  hub.appearance.setAppearanceStyle(AppearanceStyle::dark);
  runtime.drain();
  EXPECT_EQ(settings.appearance(), AppearanceStyle::dark);
  EXPECT_EQ(appearance->applied.back(), AppearanceStyle::dark);
  EXPECT_TRUE(hub.appearance.looksDark().value());

  // Back to following a light desktop, which then turns dark.
  appearance->dark = false;
  hub.appearance.setAppearanceStyle(AppearanceStyle::automatic);
  runtime.drain();
  appearance->dark = true;
  appearance->changed();
  runtime.drain();
  EXPECT_TRUE(hub.appearance.looksDark().value());
  EXPECT_EQ(fields.count("looksDark"), 3);
  ASSERT_TRUE(device.heardAtLeast(heardBefore + 3));
  const auto heard = device.messages();
  EXPECT_EQ(std::vector<std::string>(heard.begin() + static_cast<std::ptrdiff_t>(heardBefore), heard.end()),
            (std::vector<std::string>{R"({"type":"appearance","dark":true})", R"({"type":"appearance","dark":false})",
                                      R"({"type":"appearance","dark":true})"}));
}

}  // namespace
}  // namespace dovel::test
