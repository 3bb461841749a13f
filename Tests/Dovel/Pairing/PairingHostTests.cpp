// The pairing host and its QR code, read back by a real decoder and used by
// the project's device-side client against the controller's own hub.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Dovel/Pairing/QRImage.hpp"
#include "DovelKit/Models/PairingPayload.hpp"
#include "DovelServer/Pairing/PairingService.hpp"
#include "support/Dovel/ControllerFixture.hpp"
#include "support/Dovel/DecodeQR.hpp"
#include "support/Dovel/FieldLog.hpp"
#include "support/Dovel/TestDevice.hpp"

namespace dovel::test {
namespace {

using std::chrono::milliseconds;

class PairingHost : public ControllerFixture {
 protected:
  void refreshHost() {
    bool done = false;
    controller().pairingHost.refreshPairingHost([&] { done = true; });
    runtime.drain();
    ASSERT_TRUE(done);
  }

  // How often a new code (or its removal) was announced.
  std::optional<FieldLog> fields;
  void countCodeChanges() { fields.emplace(controller()); }
  [[nodiscard]] int codeChanges() const { return fields ? fields->count("qrImage") : 0; }
};

TEST_F(PairingHost, TheCodeReadsBackAsTheCurrentOfferAndADevicePairsWithIt) {
  lanAddresses = {"127.0.0.1"};
  startOnboarded();
  auto& hub = controller();
  // The code made while the hub prepared names the configured port; the
  // loop's next pass names the one it listens on.
  runtime.advance(milliseconds(2000));

  const auto link = decodedQR(hub.pairingHost.qrImage().value(), home.path());
  ASSERT_THAT(link, ::testing::StartsWith("https://dovel.xyz/pair/#"));
  auto offer = PairingPayload::fromQRString(link);
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->host, "127.0.0.1");
  EXPECT_EQ(offer->port, hub.core.listeningPorts()->devicePort);
  EXPECT_EQ(offer->pairingToken, hub.core.parts().pairing->currentPairingToken(runtime.now()));
  EXPECT_EQ(offer->certFingerprint, hub.core.parts().credential->fingerprint);
  EXPECT_EQ(offer->macAddress, "02:00:5e:10:00:01");
  EXPECT_EQ(offer->macKind, "desktop");
  EXPECT_TRUE(hub.pairingHost.pairingHostAvailable().value());
  EXPECT_FALSE(hub.pairingHost.pairingHostTethered().value());

  TestDevice device("https://" + offer->host + ":" + std::to_string(offer->port), offer->certFingerprint,
                    offer->pairingToken, "phone-1");
  ASSERT_TRUE(device.paired());
  EXPECT_TRUE(device.connect());
  runtime.advance(milliseconds(2000));
  ASSERT_EQ(hub.devices.pairedDevices().value().size(), 1u);
  EXPECT_EQ(hub.devices.pairedDevices().value()[0].deviceId, "phone-1");
  // The used token gave way to a new one, so the code changed with it.
  auto next = PairingPayload::fromQRString(decodedQR(hub.pairingHost.qrImage().value(), home.path()));
  ASSERT_TRUE(next);
  EXPECT_NE(next->pairingToken, offer->pairingToken);
}

TEST_F(PairingHost, TheCodeIsRemadeOnlyWhenItsKeyChangesAndGoesWithTheLastAddress) {
  auto& hub = controller();
  lanAddresses = {"192.168.1.20"};
  refreshHost();
  EXPECT_TRUE(hub.pairingHost.qrImage().value().isNull()) << "nothing before the first start";

  hub.core.start();  // not onboarded: the services exist, the hub does not run
  countCodeChanges();
  refreshHost();
  EXPECT_EQ(codeChanges(), 1);
  EXPECT_FALSE(hub.pairingHost.qrImage().value().isNull());
  refreshHost();
  EXPECT_EQ(codeChanges(), 1) << "same host, port, token and fingerprint";

  lanAddresses = {};
  refreshHost();
  EXPECT_EQ(codeChanges(), 2);
  EXPECT_TRUE(hub.pairingHost.qrImage().value().isNull());
  EXPECT_FALSE(hub.pairingHost.pairingHostAvailable().value());
  EXPECT_THAT(hub.core.addresses().value(), ::testing::IsEmpty());
  refreshHost();
  EXPECT_EQ(codeChanges(), 2);

  // Back with an address (a hotspot's): a new code although the token is the same.
  lanAddresses = {"192.0.0.2"};
  tetheredAddresses = {"192.0.0.2"};
  refreshHost();
  EXPECT_EQ(codeChanges(), 3);
  EXPECT_TRUE(hub.pairingHost.pairingHostTethered().value());
  EXPECT_EQ(PairingPayload::fromQRString(decodedQR(hub.pairingHost.qrImage().value(), home.path()))->host, "192.0.0.2");

  // The token is renewed once 30 s or less of its 120 s remain.
  runtime.advance(milliseconds(89'000));
  refreshHost();
  EXPECT_EQ(codeChanges(), 3);
  runtime.advance(milliseconds(2'000));
  refreshHost();
  EXPECT_EQ(codeChanges(), 4);
}

TEST(QRImage, ItsSizeFollowsTheDataAndTheScaleAndOverlongDataGivesNone) {
  const auto once = makeQRImage("https://dovel.xyz/pair/#D3~a", 10);
  ASSERT_FALSE(once.isNull());
  EXPECT_EQ(once.size(), makeQRImage("https://dovel.xyz/pair/#D3~b", 10).size());
  EXPECT_EQ(makeQRImage("https://dovel.xyz/pair/#D3~a", 20).size(), once.size() * 2);
  // 21 modules for the smallest symbol, 4 of quiet zone on each side.
  EXPECT_EQ(makeQRImage("x", 1).width(), 29);
  EXPECT_TRUE(makeQRImage(std::string(3000, 'x'), 10).isNull());
}

}  // namespace
}  // namespace dovel::test
