// A device talks to a real hub program through the test relay: every
// request, data event and control message crosses the relay sealed.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "DovelKit/JSON/RecordCoding.hpp"
#include "DovelKit/Models/MCPToolDTOs.hpp"
#include "DovelKit/Net/ControlChannelClient.hpp"
#include "DovelKit/Net/DataStreamClient.hpp"
#include "DovelKit/Net/DovelClient.hpp"
#include "DovelKit/Net/HttpRelayE2ETransport.hpp"
#include "DovelKit/Net/RelaySessionSender.hpp"
#include "DovelKit/Protocol/HubLimits.hpp"
#include "DovelKit/Relay/RelayE2ESession.hpp"
#include "DovelServer/Relay/RelayFrame.hpp"
#include "TestRelay.hpp"
#include "support/FixtureProcess.hpp"
#include "support/TemporaryFolder.hpp"

namespace dovel::test {
namespace {

struct FixtureLine {
  std::optional<std::int64_t> devicePort;
  std::optional<std::int64_t> adminPort;
  std::optional<std::string> writeToken;
  std::optional<std::string> certSHA256;
  std::optional<std::string> relayHubId;
  std::optional<bool> relayConnected;
  std::optional<std::string> pairingToken;
  static constexpr auto fields = std::tuple{
      field("devicePort", &FixtureLine::devicePort),    field("adminPort", &FixtureLine::adminPort),
      field("writeToken", &FixtureLine::writeToken),    field("certSHA256", &FixtureLine::certSHA256),
      field("relayHubId", &FixtureLine::relayHubId),    field("relayConnected", &FixtureLine::relayConnected),
      field("pairingToken", &FixtureLine::pairingToken)};
};

// dovel-hub-fixture running the uplink to a relay.
class RelayedFixture {
 public:
  RelayedFixture(const std::string& dir, const std::string& relay, const std::string& secret)
      : process_(dir, {"--relay", relay, "--relay-secret", secret}) {}

  FixtureLine readLine() {
    auto decoded = decodeJSON<FixtureLine>(process_.readLine());
    return decoded ? *decoded : FixtureLine{};
  }
  std::string pairingToken() {
    process_.writeLine("pairing-token");
    while (true) {
      auto line = readLine();
      if (line.pairingToken) return *line.pairingToken;
      if (!line.relayConnected) return {};
    }
  }

 private:
  FixtureProcess process_;
};

// Every payload the relay carried, decoded from base64.
std::string relayedPayloads(const TestRelay& relay) {
  std::string all;
  auto add = [&](const std::vector<std::string>& texts) {
    for (const auto& text : texts) {
      all += text;
      auto frame = RelayFrame::decode(text);
      if (frame && frame->body) {
        if (auto bytes = bytesFromBase64(*frame->body)) all += textOf(*bytes);
      }
    }
  };
  add(relay.fromHub());
  add(relay.toHub());
  return all;
}

// A hub program linked to a test relay, with a widget published and a
// device paired on the local network, which from then on speaks only
// through the relay.
class RelayEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    hub.emplace((folder.path() / "hub").string(), relay.baseURL(), secret);
    ports = hub->readLine();
    ASSERT_TRUE(ports.devicePort && ports.relayHubId);
    ASSERT_EQ(hub->readLine().relayConnected, std::optional<bool>(true));
    admin.emplace("http://127.0.0.1:" + std::to_string(*ports.adminPort), std::nullopt, ports.writeToken, nullptr);
    auto first =
        admin->publishWidget({"Clock", "<p>first</p>", std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    ASSERT_TRUE(first);
    widgetId = first->id;
    DovelClient local("https://127.0.0.1:" + std::to_string(*ports.devicePort), ports.certSHA256, std::nullopt,
                      nullptr);
    auto paired = local.pair({hub->pairingToken(), deviceId, "Travel iPad", "ipad"});
    ASSERT_TRUE(paired);
    token = paired->sessionToken;
    session = std::make_shared<RelayE2ESession>(relay.baseURL() + "/" + *ports.relayHubId, deviceId, token,
                                                std::make_unique<HttpRelayE2ETransport>());
  }

  const std::string secret = "relay-secret-for-the-end-to-end-test-000001";
  const std::string deviceId = "device-away-1";
  TestRelay relay{secret};
  TemporaryFolder folder;
  std::optional<RelayedFixture> hub;
  FixtureLine ports;
  std::optional<DovelClient> admin;
  std::string widgetId;
  std::string token;
  std::shared_ptr<RelayE2ESession> session;
};

TEST_F(RelayEndToEnd, DevicePairsThenReadsStreamsAndListensThroughTheRelaySealed) {
  DovelClient device(relay.baseURL(), std::nullopt, token, std::make_shared<RelaySessionSender>(session));
  auto active = device.activeWidget();
  ASSERT_TRUE(active) << friendlyErrorMessage(active.error());
  EXPECT_EQ(active->id, widgetId);

  // A path that could rewrite the local request line is refused.
  auto bad = session->send("GET", "/active x", {{"authorization", "Bearer " + token}}, {});
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);

  // The data stream, event by event.
  DataStreamClient streams(relay.baseURL(), std::nullopt, token, session);
  std::promise<JSONValue> firstValue;
  std::atomic<bool> told = false;
  std::stop_source stopStream;
  std::thread streaming([&] {
    (void)streams.stream(
        widgetId,
        [&](const JSONValue& value) {
          if (value == JSONValue("marker-data-42") && !told.exchange(true)) firstValue.set_value(value);
        },
        stopStream.get_token());
  });
  auto arrived = firstValue.get_future();
  for (int i = 0; i < 100 && arrived.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready; ++i) {
    ASSERT_TRUE(admin->pushDataAdmin(widgetId, JSONValue("marker-data-42")));
  }
  ASSERT_EQ(arrived.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  stopStream.request_stop();
  // The stop takes effect with the next event the hub sends.
  ASSERT_TRUE(admin->pushDataAdmin(widgetId, JSONValue("after-stop")));
  streaming.join();

  // The control channel: the hub's challenge and then its messages.
  ControlChannelClient control(relay.baseURL(), std::nullopt, token, deviceId, session);
  std::promise<void> connected;
  std::promise<void> switched;
  std::atomic<bool> switchedTold = false;
  std::string secondId;
  std::mutex secondIdMutex;
  std::stop_source stopControl;
  std::thread listening([&] {
    auto ended = control.connectAndListen(
        [&](const ControlMessage& message) {
          // The channel first catches up with the widget already active.
          const auto* set = std::get_if<control::SetActiveWidget>(&message);
          std::lock_guard lock(secondIdMutex);
          if (set && set->id == secondId && !switchedTold.exchange(true)) switched.set_value();
        },
        [&] { connected.set_value(); }, stopControl.get_token());
    if (!ended) ADD_FAILURE() << friendlyErrorMessage(ended.error());
  });
  ASSERT_EQ(connected.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto second =
      admin->publishWidget({"Weather", "<p>second</p>", std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  ASSERT_TRUE(second);
  {
    std::lock_guard lock(secondIdMutex);
    secondId = second->id;
  }
  ASSERT_TRUE(admin->setActiveWidget(second->id));
  EXPECT_EQ(switched.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  stopControl.request_stop();
  listening.join();

  // The relay carried none of it in the clear.
  auto carried = relayedPayloads(relay);
  EXPECT_FALSE(carried.empty());
  for (const std::string& secretText : {token, std::string("marker-data-42"), widgetId, second->id,
                                        std::string("/active"), std::string("setActiveWidget")}) {
    EXPECT_EQ(carried.find(secretText), std::string::npos) << secretText;
  }
}

// Every value the hub accepts reaches a device reading the data stream
// through the relay whole, as it reaches one on the local network: values
// holding U+2028, U+2029 or U+0085 raw, and one at the body limit, whose
// event is longer than the body by its envelope.
TEST_F(RelayEndToEnd, EveryValueTheHubAcceptsReachesARelayedDataStream) {
  const JSONValue::Object object{{"k", JSONValue("a\u2028b")}, {"n", JSONValue(1.0)}};
  const std::vector<JSONValue> values = {JSONValue("line\u2028sep"), JSONValue("para\u2029sep"),
                                         JSONValue("next\u0085line"), JSONValue(object),
                                         // Its JSON text is exactly the body limit.
                                         JSONValue(std::string(HubLimits::maxBodyBytes - 2, 'x')), JSONValue("last")};
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<JSONValue> received;
  bool ready = false;
  DataStreamClient streams(relay.baseURL(), std::nullopt, token, session);
  std::stop_source stopStream;
  std::thread streaming([&] {
    (void)streams.stream(
        widgetId,
        [&](const JSONValue& value) {
          std::lock_guard lock(mutex);
          if (value == JSONValue("ready")) {
            ready = true;
          } else if (ready) {
            received.push_back(value);
          }
          arrived.notify_all();
        },
        stopStream.get_token());
  });
  // The stream is up once a marker pushed now arrives.
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(admin->pushDataAdmin(widgetId, JSONValue("ready")));
    std::unique_lock lock(mutex);
    if (arrived.wait_for(lock, std::chrono::milliseconds(100), [&] { return ready; })) break;
  }
  for (const auto& value : values) ASSERT_TRUE(admin->pushDataAdmin(widgetId, value));
  {
    std::unique_lock lock(mutex);
    arrived.wait_for(lock, std::chrono::seconds(60),
                     [&] { return !received.empty() && received.back() == values.back(); });
    std::vector<JSONValue> sent;
    for (const auto& value : received) {
      if (value != JSONValue("ready")) sent.push_back(value);
    }
    EXPECT_EQ(sent, values);
  }
  stopStream.request_stop();
  ASSERT_TRUE(admin->pushDataAdmin(widgetId, JSONValue("after-stop")));
  streaming.join();
}

}  // namespace
}  // namespace dovel::test
