#include <gtest/gtest.h>

#include "DovelKit/JSON/RecordCoding.hpp"
#include "DovelServer/Hub/DescriptorLimit.hpp"
#include "support/Eventually.hpp"
#include "support/FixtureProcess.hpp"
#include "support/RunningHub.hpp"
#include "support/TemporaryFolder.hpp"

namespace dovel::test {
namespace {

bool accepts(std::uint16_t port) { return TestConnection::open(port) != nullptr; }

TEST(HubLifecycle, StopsAndRunsAgainWithItsHooks) {
  RunningHub hub;
  const auto adminPort = *hub.ports.adminPort;
  hub.stop();
  EXPECT_FALSE(hub.result);
  EXPECT_FALSE(accepts(adminPort));
  EXPECT_FALSE(accepts(hub.ports.devicePort));

  hub.start();
  auto channel = hub.server.controlBroadcaster().register_("dev");
  ASSERT_EQ(hub.admin("POST", "/admin/publish", R"({"name":"A","html":"x"})")->status, 200);
  auto message = channel.messages->waitPop(std::chrono::seconds(5));
  ASSERT_TRUE(message);
  EXPECT_TRUE(std::holds_alternative<control::SetActiveWidget>((*message)->value));
  hub.server.controlBroadcaster().unregister(channel.id);
}

TEST(HubLifecycle, WithoutAnAdminPortServesOnlyDevices) {
  RunningHub hub(false);
  EXPECT_FALSE(hub.ports.adminPort);
  EXPECT_EQ(hub.device("POST", "/api/data/w", "1", kWriteToken)->status, 200);
}

TEST(HubLifecycle, ABusyAdminPortFailsTheRunWithNothingLeftOpen) {
  RunningHub occupant(false);
  TemporaryFolder folder;
  auto store = std::make_shared<HubStore>(folder.path());
  auto pairing = std::make_shared<PairingService>("Mac", kWriteToken, folder.path());
  auto records = std::make_shared<WidgetDataStore>(folder.path() / "WidgetData");
  HubServerOptions options;
  options.server.stopOnSignals = false;
  // Bind the device listener to a port we know is free, then collide on the admin one.
  RunningHub probe(false);
  const auto freePort = probe.ports.devicePort;
  probe.stop();
  DovelHubServer server(
      {store, pairing, records},
      {.devicePort = freePort, .adminPort = occupant.ports.devicePort, .publicHost = "127.0.0.1", .options = options});
  bool listening = false;
  auto error = server.run([&](const HubPorts&) { listening = true; });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind, ServerErrorKind::bind);
  EXPECT_FALSE(listening);
  EXPECT_FALSE(accepts(freePort));
}

// Local processes cannot take every descriptor through the administration
// listener either: it holds its share of the limit, then closes newcomers
// at once, and serves again once one of its callers leaves.
TEST(HubLifecycle, TheAdministrationListenerHoldsItsShareOfTheDescriptors) {
  RunningHub hub;
  const std::size_t budget = adminConnectionBudget(descriptorLimit().value_or(1024));
  const std::string list = requestText("GET", "/admin/list", {{"Authorization", "Bearer " + kWriteToken}});
  std::vector<std::unique_ptr<TestConnection>> held;
  for (std::size_t i = 0; i < budget; ++i) {
    held.push_back(TestConnection::open(*hub.ports.adminPort));
    ASSERT_TRUE(held.back());
    ASSERT_TRUE(held.back()->send(list));
    ASSERT_TRUE(held.back()->readResponse()) << i;
  }
  auto extra = TestConnection::open(*hub.ports.adminPort);
  ASSERT_TRUE(extra);
  extra->send(list);
  EXPECT_FALSE(extra->readResponse());
  // Devices are not kept out by it.
  EXPECT_EQ(hub.device("POST", "/api/data/w", "1", kWriteToken)->status, 200);

  held.pop_back();
  EXPECT_TRUE(eventually([&] {
    auto again = hub.admin("GET", "/admin/list");
    return again && again->status == 200;
  }));
}

TEST(HubLifecycle, AnUnusableCredentialFailsBeforeBinding) {
  TemporaryFolder folder;
  DovelHubServer server(
      {std::make_shared<HubStore>(folder.path()), std::make_shared<PairingService>("Mac", kWriteToken, folder.path()),
       std::make_shared<WidgetDataStore>(folder.path() / "WidgetData")},
      {.devicePort = 0,
       .adminPort = 0,
       .publicHost = "127.0.0.1",
       .tlsCredential = DovelTLSCredential{"not a certificate", "not a key", ""}});
  auto error = server.run();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind, ServerErrorKind::tls);
}

struct FixturePorts {
  std::int64_t devicePort = 0;
  std::int64_t adminPort = 0;
  std::string writeToken;
  std::string certSHA256;
  static constexpr auto fields =
      std::tuple{field("devicePort", &FixturePorts::devicePort), field("adminPort", &FixturePorts::adminPort),
                 field("writeToken", &FixturePorts::writeToken), field("certSHA256", &FixturePorts::certSHA256)};
};

struct FixturePairingToken {
  std::string pairingToken;
  static constexpr auto fields = std::tuple{field("pairingToken", &FixturePairingToken::pairingToken)};
};

TEST(HubFixtureProgram, ServesOverTLSAndStopsCleanlyOnSIGTERM) {
  TemporaryFolder folder;
  FixtureProcess fixture((folder.path() / "hub").string());
  auto ports = decodeJSON<FixturePorts>(fixture.readLine());
  ASSERT_TRUE(ports);
  EXPECT_EQ(ports->certSHA256.size(), 64u);

  auto list = fetch(static_cast<std::uint16_t>(ports->adminPort), "GET", "/admin/list",
                    {{"Authorization", "Bearer " + ports->writeToken}});
  ASSERT_TRUE(list);
  EXPECT_EQ(list->status, 200);
  auto tls = fetch(static_cast<std::uint16_t>(ports->devicePort), "POST", "/api/data/w",
                   {{"Authorization", "Bearer " + ports->writeToken}}, std::string("1"), true);
  ASSERT_TRUE(tls);
  EXPECT_EQ(tls->status, 200);

  fixture.writeLine("pairing-token");
  auto token = decodeJSON<FixturePairingToken>(fixture.readLine());
  ASSERT_TRUE(token);
  EXPECT_FALSE(token->pairingToken.empty());

  EXPECT_EQ(fixture.terminate(), 0);
  EXPECT_FALSE(accepts(static_cast<std::uint16_t>(ports->adminPort)));
  EXPECT_FALSE(accepts(static_cast<std::uint16_t>(ports->devicePort)));

  // A second start reuses the token and the identity.
  FixtureProcess again((folder.path() / "hub").string());
  auto second = decodeJSON<FixturePorts>(again.readLine());
  ASSERT_TRUE(second);
  EXPECT_EQ(second->writeToken, ports->writeToken);
  EXPECT_EQ(second->certSHA256, ports->certSHA256);
  EXPECT_EQ(again.terminate(), 0);
}

}  // namespace
}  // namespace dovel::test
