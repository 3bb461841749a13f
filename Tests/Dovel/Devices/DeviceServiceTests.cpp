// Device management against the controller's own hub, with the project's
// device-side clients as the paired devices.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DovelServer/Catalogue/HubStore.hpp"
#include "DovelServer/Pairing/PairingService.hpp"
#include "support/Dovel/ControllerFixture.hpp"
#include "support/Dovel/FieldLog.hpp"
#include "support/Dovel/TestDevice.hpp"

namespace dovel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class Devices : public ControllerFixture {
 protected:
  // A device paired with the running hub, its control channel open.
  std::unique_ptr<TestDevice> connectedDevice(const std::string& deviceId) {
    auto& hub = controller();
    auto device =
        std::make_unique<TestDevice>("https://127.0.0.1:" + std::to_string(hub.core.listeningPorts()->devicePort),
                                     hub.core.parts().credential->fingerprint,
                                     hub.core.parts().pairing->currentPairingToken(runtime.now()), deviceId);
    EXPECT_TRUE(device->paired());
    EXPECT_TRUE(device->connect());
    return device;
  }

  // Returns the tint of the first paired record with that id, or nullopt when the id is not
  // paired.
  std::optional<std::int64_t> tintOf(const std::string& deviceId) {
    for (const auto& device : controller().devices.pairedDevices().value()) {
      if (device.deviceId == deviceId) return device.birdIndex;
    }
    return std::nullopt;
  }

  // Runs an operation that ends with a refresh pass, to its end.
  template <class Operation>
  void finish(Operation operation) {
    bool done = false;
    operation([&] { done = true; });
    ASSERT_TRUE(runtime.waitUntil([&] { return done; }));
  }
};

// Forgetting the tablet sends a disconnect naming it to every open channel, the tablet's own
// included. Afterwards the tablet's session is refused with 401 while the phone's still works, and
// the tablet's active widget falls back to the hub-wide one.
TEST_F(Devices, ForgettingOneTellsEveryDeviceAndEndsItsSession) {
  startOnboarded();
  auto& hub = controller();
  auto tablet = connectedDevice("tablet");
  auto phone = connectedDevice("phone");
  const auto clock = *hub.core.parts().store->publish("Clock", "<p>clock</p>");
  EXPECT_TRUE(hub.core.parts().store->setActive(clock, "tablet"));
  ASSERT_TRUE(tablet->client().widgetList());

  finish([&](auto done) { hub.devices.forgetDevice("tablet", done); });
  const std::string disconnect = R"({"type":"disconnect","id":"tablet"})";
  EXPECT_TRUE(phone->received(disconnect));
  EXPECT_TRUE(tablet->received(disconnect)) << "its channel was still open";

  auto refused = tablet->client().widgetList();
  ASSERT_FALSE(refused);
  EXPECT_EQ(std::get<DovelClientError>(refused.error()), DovelClientError::http(401));
  EXPECT_TRUE(phone->client().widgetList());
  ASSERT_EQ(hub.devices.pairedDevices().value().size(), 1u);
  EXPECT_EQ(hub.devices.pairedDevices().value()[0].deviceId, "phone");
  EXPECT_EQ(hub.core.parts().store->list("tablet").activeWidgetId, hub.core.parts().store->list().activeWidgetId)
      << "its own choice of widget went with it";
}

TEST_F(Devices, ForgettingAllTellsEachDeviceOnce) {
  startOnboarded();
  auto& hub = controller();
  auto tablet = connectedDevice("tablet");
  auto phone = connectedDevice("phone");
  // Each device hears the disconnect for both ids, its own and the other's.
  finish([&](auto done) { hub.devices.forgetAllDevices(done); });
  for (const auto* device : {tablet.get(), phone.get()}) {
    EXPECT_TRUE(device->received(R"({"type":"disconnect","id":"tablet"})"));
    EXPECT_TRUE(device->received(R"({"type":"disconnect","id":"phone"})"));
  }
  EXPECT_THAT(hub.devices.pairedDevices().value(), IsEmpty());
}

// Tint 3 is sent only to the tablet and recorded. Tints 6 and -1 are rejected, and the recorded
// tint stays 3.
TEST_F(Devices, ATintReachesOnlyItsDeviceAndOnlyTintsZeroToFiveAreTaken) {
  startOnboarded();
  auto& hub = controller();
  auto tablet = connectedDevice("tablet");
  auto phone = connectedDevice("phone");

  finish([&](auto done) { hub.devices.setBirdColor("tablet", 3, done); });
  EXPECT_TRUE(tablet->received(R"({"type":"birdColor","index":3})"));
  EXPECT_EQ(tintOf("tablet"), 3);
  finish([&](auto done) { hub.devices.setBirdColor("tablet", 6, done); });
  finish([&](auto done) { hub.devices.setBirdColor("tablet", -1, done); });
  EXPECT_EQ(tintOf("tablet"), 3);

  // A message every device gets marks the end of what the phone could have heard.
  auto server = *hub.core.parts().server;  // copies share the running hub
  server.publishShowLauncher();
  ASSERT_TRUE(phone->received(R"({"type":"showLauncher"})"));
  ASSERT_TRUE(tablet->received(R"({"type":"showLauncher"})"));
  // Since both devices got the broadcast, any tint message would have arrived before it. The phone
  // got none, and the tablet got exactly one, so the rejected tints sent nothing.
  for (const auto& message : phone->messages()) EXPECT_THAT(message, ::testing::Not(::testing::HasSubstr("birdColor")));
  const auto tabletHeard = tablet->messages();
  EXPECT_EQ(std::count_if(tabletHeard.begin(), tabletHeard.end(),
                          [](const std::string& m) { return m.find("birdColor") != std::string::npos; }),
            1);
}

// The new name is trimmed of surrounding whitespace, newlines included. A name of only whitespace,
// a no-break space among it, leaves the stored name as it was and announces nothing.
TEST_F(Devices, RenamingTrimsTheNameAndABlankNameDoesNothing) {
  auto& hub = controller();
  hub.core.start();
  auto& pairing = *hub.core.parts().pairing;
  pairing.pair(PairRequest{pairing.currentPairingToken(runtime.now()), "tablet", "Desk iPad", "ipad"}, runtime.now());

  finish([&](auto done) { hub.devices.renameDevice("tablet", "  Kitchen\n", done); });
  EXPECT_EQ(hub.devices.pairedDevices().value()[0].deviceName, "Kitchen");

  FieldLog fields(hub);
  const auto& heard = fields.heard;
  finish([&](auto done) { hub.devices.renameDevice("tablet", " \t\n\u00a0", done); });
  EXPECT_EQ(pairing.allRecords(runtime.now())[0].deviceName, "Kitchen");
  EXPECT_THAT(heard, IsEmpty());
}

TEST_F(Devices, TheDevicesShowingAWidgetGiveTheirTintOrTheirPosition) {
  auto& hub = controller();
  hub.core.start();
  auto& pairing = *hub.core.parts().pairing;
  // Each device pairs one second later than the last, which fixes the pairing order used below.
  for (int i = 0; i < 8; ++i) {
    pairing.pair(
        PairRequest{pairing.currentPairingToken(runtime.now()), "device-" + std::to_string(i), "Device", "iphone"},
        runtime.now() + i);
  }
  // Pairing leaves the tint unset only for devices that never had one chosen.
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(pairing.setBirdIndex("device-" + std::to_string(i), std::nullopt));
  EXPECT_TRUE(pairing.setBirdIndex("device-2", 5));
  // The pass loads the records with their tints before the opens.
  finish([&](auto done) { hub.core.refresh(done); });
  for (int i : {7, 2, 0}) hub.devices.openWidget("clock", "device-" + std::to_string(i));
  hub.devices.openWidget("notes", "device-1");
  // Devices are listed in pairing order. device-0 and device-7 have no tint and give their
  // positions, with 7 expected as 1; device-2 gives its tint 5. A widget that no device shows
  // yields an empty list.
  EXPECT_THAT(hub.devices.devicesShowing("clock"), ElementsAre(0, 5, 1)) << "pairing order; 7 wraps to 1";
  EXPECT_THAT(hub.devices.devicesShowing("notes"), ElementsAre(1));
  EXPECT_THAT(hub.devices.devicesShowing("weather"), IsEmpty());
}

}  // namespace
}  // namespace dovel::test
