/*
 * Drives a hub from inside the test process and as a separate fixture program. It checks stopping
 * and restarting a RunningHub, serving without an admin port, and runs that fail on a taken port
 * or an unusable TLS credential with nothing left open. It also checks that admin connections are
 * capped at adminConnectionBudget. The fixture program is spoken to in lines of JSON: it prints
 * its ports first and answers the line "pairing-token" with a token. Its write token, certificate
 * fingerprint and pushed data must survive both a SIGTERM and a kill.
 */
#include <gtest/gtest.h>

#include "DovelKit/JSON/RecordCoding.hpp"
#include "DovelServer/Hub/DescriptorLimit.hpp"
#include "support/Eventually.hpp"
#include "support/FixtureProcess.hpp"
#include "support/RunningHub.hpp"
#include "support/TemporaryFolder.hpp"

namespace dovel::test {
namespace {

// A port counts as accepting only when TestConnection::open returns a connection; after a stop
// both listeners must refuse.
bool accepts(std::uint16_t port) { return TestConnection::open(port) != nullptr; }

TEST(HubLifecycle, StopsAndRunsAgainWithItsHooks) {
  RunningHub hub;
  // Kept before the stop so the same port can be probed once the hub is down.
  const auto adminPort = *hub.ports.adminPort;
  hub.stop();
  EXPECT_FALSE(hub.result);
  EXPECT_FALSE(accepts(adminPort));
  EXPECT_FALSE(accepts(hub.ports.devicePort));

  hub.start();
  // Registered before the publish so the message has a queue to land in; it is unregistered at the
  // end so the broadcaster keeps no dead channel.
  auto channel = hub.server.controlBroadcaster().register_("dev");
  ASSERT_EQ(hub.admin("POST", "/admin/publish", R"({"name":"A","html":"x"})")->status, 200);
  // Waits at most five seconds, so a lost message fails the test instead of hanging it.
  auto message = channel.messages->waitPop(std::chrono::seconds(5));
  ASSERT_TRUE(message);
  EXPECT_TRUE(std::holds_alternative<control::SetActiveWidget>((*message)->value));
  hub.server.controlBroadcaster().unregister(channel.id);
}

TEST(HubLifecycle, WithoutAnAdminPortServesOnlyDevices) {
  // false asks for no admin listener, which the next check confirms.
  RunningHub hub(false);
  EXPECT_FALSE(hub.ports.adminPort);
  EXPECT_EQ(hub.device("POST", "/api/data/w", "1", kWriteToken)->status, 200);
}

TEST(HubLifecycle, ABusyAdminPortFailsTheRunWithNothingLeftOpen) {
  // The occupant's device port serves as an admin port known to be taken.
  RunningHub occupant(false);
  TemporaryFolder folder;
  auto store = std::make_shared<HubStore>(folder.path());
  auto pairing = std::make_shared<PairingService>("Mac", kWriteToken, folder.path());
  auto records = std::make_shared<WidgetDataStore>(folder.path() / "WidgetData");
  HubServerOptions options;
  options.server.stopOnSignals = false;
  // Bind the device listener to a port we know is free, then collide on the admin one.
  RunningHub probe(false);
  // The probe is stopped at once, so its device port is free for the server below to bind.
  const auto freePort = probe.ports.devicePort;
  probe.stop();
  DovelHubServer server(
      {store, pairing, records},
      {.devicePort = freePort, .adminPort = occupant.ports.devicePort, .publicHost = "127.0.0.1", .options = options});
  bool listening = false;
  // The callback runs only once the hub listens, so it must never run when a bind fails.
  auto error = server.run([&](const HubPorts&) { listening = true; });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind, ServerErrorKind::bind);
  EXPECT_FALSE(listening);
  // Whatever the device listener did before the failure, nothing may accept on its port once run
  // has returned.
  EXPECT_FALSE(accepts(freePort));
}

// Local processes cannot take every descriptor through the administration
// listener either: it holds its share of the limit, then closes newcomers
// at once, and serves again once one of its callers leaves.
TEST(HubLifecycle, TheAdministrationListenerHoldsItsShareOfTheDescriptors) {
  RunningHub hub;
  // The budget follows the process's descriptor limit, or 1024 when none is read; with 1024 that
  // is 64 connections.
  const std::size_t budget = adminConnectionBudget(descriptorLimit().value_or(1024));
  // Built once and sent on every held connection; each stays open after its answer and so keeps
  // counting against the budget.
  const std::string list = requestText("GET", "/admin/list", {{"Authorization", "Bearer " + kWriteToken}});
  std::vector<std::unique_ptr<TestConnection>> held;
  for (std::size_t i = 0; i < budget; ++i) {
    held.push_back(TestConnection::open(*hub.ports.adminPort));
    ASSERT_TRUE(held.back());
    ASSERT_TRUE(held.back()->send(list));
    // Reading the answer shows this connection was admitted before the next one opens.
    ASSERT_TRUE(held.back()->readResponse()) << i;
  }
  // The open itself succeeds, since the listener accepts and then closes the newcomer; only its
  // read fails.
  auto extra = TestConnection::open(*hub.ports.adminPort);
  ASSERT_TRUE(extra);
  extra->send(list);
  EXPECT_FALSE(extra->readResponse());
  // Devices are not kept out by it.
  EXPECT_EQ(hub.device("POST", "/api/data/w", "1", kWriteToken)->status, 200);

  // Dropping the last held connection frees one place; eventually retries because the server
  // notices the close on its own time.
  held.pop_back();
  EXPECT_TRUE(eventually([&] {
    auto again = hub.admin("GET", "/admin/list");
    return again && again->status == 200;
  }));
}

TEST(HubLifecycle, AnUnusableCredentialFailsBeforeBinding) {
  TemporaryFolder folder;
  // Ports 0 ask for any free port, so binding cannot fail here and the error can only come from
  // the credential.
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

// Mirrors the JSON line the fixture prints on start; fields maps each JSON key to its member for
// decodeJSON.
struct FixturePorts {
  std::int64_t devicePort = 0;
  std::int64_t adminPort = 0;
  std::string writeToken;
  std::string certSHA256;
  static constexpr auto fields =
      std::tuple{field("devicePort", &FixturePorts::devicePort), field("adminPort", &FixturePorts::adminPort),
                 field("writeToken", &FixturePorts::writeToken), field("certSHA256", &FixturePorts::certSHA256)};
};

// The fixture's answer to a "pairing-token" line.
struct FixturePairingToken {
  std::string pairingToken;
  static constexpr auto fields = std::tuple{field("pairingToken", &FixturePairingToken::pairingToken)};
};

TEST(HubFixtureProgram, ServesOverTLSAndStopsCleanlyOnSIGTERM) {
  TemporaryFolder folder;
  FixtureProcess fixture((folder.path() / "hub").string());
  auto ports = decodeJSON<FixturePorts>(fixture.readLine());
  ASSERT_TRUE(ports);
  // A SHA-256 written in hex is 64 characters.
  EXPECT_EQ(ports->certSHA256.size(), 64u);

  auto list = fetch(static_cast<std::uint16_t>(ports->adminPort), "GET", "/admin/list",
                    {{"Authorization", "Bearer " + ports->writeToken}});
  ASSERT_TRUE(list);
  EXPECT_EQ(list->status, 200);
  // The final true asks fetch for TLS; the admin request above goes plain.
  auto tls = fetch(static_cast<std::uint16_t>(ports->devicePort), "POST", "/api/data/w",
                   {{"Authorization", "Bearer " + ports->writeToken}}, std::string("1"), true);
  ASSERT_TRUE(tls);
  EXPECT_EQ(tls->status, 200);

  fixture.writeLine("pairing-token");
  auto token = decodeJSON<FixturePairingToken>(fixture.readLine());
  ASSERT_TRUE(token);
  EXPECT_FALSE(token->pairingToken.empty());

  // An exit status of 0 is taken as a clean stop on SIGTERM, after which neither port may accept.
  EXPECT_EQ(fixture.terminate(), 0);
  EXPECT_FALSE(accepts(static_cast<std::uint16_t>(ports->adminPort)));
  EXPECT_FALSE(accepts(static_cast<std::uint16_t>(ports->devicePort)));

  // A second start reuses the token and the identity.
  FixtureProcess again((folder.path() / "hub").string());
  auto second = decodeJSON<FixturePorts>(again.readLine());
  ASSERT_TRUE(second);
  // Same folder, so token and certificate fingerprint must be read back from it, not made anew.
  EXPECT_EQ(second->writeToken, ports->writeToken);
  EXPECT_EQ(second->certSHA256, ports->certSHA256);
  EXPECT_EQ(again.terminate(), 0);
}

// Pushes to free ids as a script sends them, through a clean stop and a
// kill: every id that is not UTF-8 is refused and leaves nothing, and every
// push answered 200 reads back as sent after both, each under its own id,
// U+FFFD's own among them.
TEST(HubFixtureProgram, PushedDataUnderEveryIdReadsBackAfterAStopAndAKill) {
  TemporaryFolder folder;
  const auto dir = (folder.path() / "hub").string();
  // Ids whose escaped bytes are not UTF-8: pushes to them must get 400, and reads 404.
  const std::vector<std::string> refused = {"caf%E9", "x%FF", "%FE", "%C0%80", "%ED%A0%80"};
  const std::vector<std::string> kept = {"x%EF%BF%BD", "caf%C3%A9", "feed"};
  // Set by the pairing in the first run and reused in the later ones, so the session must outlive
  // a stop and a kill.
  std::string session;
  // Each body carries its id and round, so a read tells which push it holds and that round 2
  // replaced round 1.
  const auto pushAll = [&](const FixturePorts& ports, int round) {
    const auto push = [&](const std::string& id) {
      return fetch(static_cast<std::uint16_t>(ports.devicePort), "POST", "/api/data/" + id,
                   {{"Authorization", "Bearer " + ports.writeToken}},
                   R"({"id":")" + id + R"(","round":)" + std::to_string(round) + "}", true);
    };
    for (const auto& id : kept) {
      SCOPED_TRACE(id);
      EXPECT_EQ(push(id)->status, 200);
    }
    for (const auto& id : refused) {
      SCOPED_TRACE(id);
      EXPECT_EQ(push(id)->status, 400);
    }
  };
  const auto readAll = [&](const FixturePorts& ports, int round) {
    const auto read = [&](const std::string& id) {
      // Reads use the paired device's session token, while pushes use the write token.
      return fetch(static_cast<std::uint16_t>(ports.devicePort), "GET", "/api/data/" + id,
                   {{"Authorization", "Bearer " + session}}, std::nullopt, true);
    };
    for (const auto& id : kept) {
      SCOPED_TRACE(id);
      auto answer = read(id);
      ASSERT_TRUE(answer);
      ASSERT_EQ(answer->status, 200);
      auto envelope = decodeJSON<DataEnvelope>(answer->body);
      ASSERT_TRUE(envelope) << answer->body;
      // The stored data, encoded again, must equal the body that was pushed.
      EXPECT_EQ(*envelope->data.encoded(), R"({"id":")" + id + R"(","round":)" + std::to_string(round) + "}");
    }
    for (const auto& id : refused) {
      SCOPED_TRACE(id);
      // A refused push must have left no record behind.
      EXPECT_EQ(read(id)->status, 404);
    }
  };

  {
    FixtureProcess hub(dir);
    auto ports = decodeJSON<FixturePorts>(hub.readLine());
    ASSERT_TRUE(ports);
    hub.writeLine("pairing-token");
    auto token = decodeJSON<FixturePairingToken>(hub.readLine());
    ASSERT_TRUE(token);
    auto paired =
        fetch(static_cast<std::uint16_t>(ports->devicePort), "POST", "/pair", {},
              R"({"pairingToken":")" + token->pairingToken + R"(","deviceId":"d1","deviceName":"Phone"})", true);
    ASSERT_TRUE(paired);
    ASSERT_EQ(paired->status, 200);
    session = decodeJSON<PairResponse>(paired->body)->sessionToken;
    pushAll(*ports, 1);
    // The first run ends on SIGTERM.
    EXPECT_EQ(hub.terminate(), 0);
  }
  {
    FixtureProcess hub(dir);
    auto ports = decodeJSON<FixturePorts>(hub.readLine());
    ASSERT_TRUE(ports);
    // Round-1 data must survive the clean stop.
    readAll(*ports, 1);
    // This run is never sent terminate; its round-2 pushes were answered 200 before the hub ends.
    pushAll(*ports, 2);
  }  // killed
  FixtureProcess hub(dir);
  auto ports = decodeJSON<FixturePorts>(hub.readLine());
  ASSERT_TRUE(ports);
  // Round 2 must read back even though the hub that stored it was killed, not stopped.
  readAll(*ports, 2);
}

}  // namespace
}  // namespace dovel::test
