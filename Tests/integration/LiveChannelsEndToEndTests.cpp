// The device's control channel and data stream clients against a real hub
// over TLS: what they receive when the Mac changes something, how they end,
// and that a hub with another certificate is refused by every client.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "DovelKit/JSON/RecordCoding.hpp"
#include "DovelKit/Net/ControlChannelClient.hpp"
#include "DovelKit/Net/DataStreamClient.hpp"
#include "support/Eventually.hpp"
#include "support/JSONLiteral.hpp"
#include "support/RunningHub.hpp"

namespace dovel::test {
namespace {

// Runs a client call on its own thread, keeping what it delivers and how it ended.
template <class Item>
class Listener {
 public:
  template <class Run>
  explicit Listener(Run run)
      : thread_([this, run](std::stop_token stop) {
          auto result = run(
              [this](const Item& item) {
                std::lock_guard lock(mutex_);
                items_.push_back(item);
              },
              stop);
          std::lock_guard lock(mutex_);
          result_ = std::move(result);
        }) {}
  ~Listener() { stop(); }

  std::vector<Item> items() const {
    std::lock_guard lock(mutex_);
    return items_;
  }
  bool receivedAtLeast(std::size_t count) {
    return eventually([&] { return items().size() >= count; });
  }
  // How the call ended, once it has; waits a bounded time.
  std::optional<ClientResult<Done>> result() {
    eventually([&] {
      std::lock_guard lock(mutex_);
      return result_.has_value();
    });
    std::lock_guard lock(mutex_);
    return result_;
  }
  void stop() {
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Item> items_;
  std::optional<ClientResult<Done>> result_;
  std::jthread thread_;
};

using ControlListener = Listener<ControlMessage>;

// A stream that opens while the pump still carries the data pushed just
// before it may see that value twice: as the current envelope and as a push.
std::vector<JSONValue> withoutRepeatedFirst(std::vector<JSONValue> values) {
  if (values.size() > 1 && values[0] == values[1]) values.erase(values.begin());
  return values;
}
using StreamListener = Listener<JSONValue>;

class LiveChannelsEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(hub_.running());
    auto paired = hub_.deviceClient(std::nullopt).pair(PairRequest{hub_.pairingToken(), "dev-1", "Desk iPad", "ipad"});
    ASSERT_TRUE(paired) << friendlyErrorMessage(paired.error());
    session_ = paired->sessionToken;
  }

  ControlChannelClient controlClient(std::optional<std::string> pin = std::nullopt) const {
    WebSocketOptions options;
    options.openTimeout = std::chrono::seconds(5);
    return ControlChannelClient(hub_.deviceURL(), pin ? *pin : *hub_.fingerprint, session_, "dev-1", nullptr, options);
  }
  DataStreamClient streamClient(std::optional<std::string> pin = std::nullopt,
                                std::chrono::milliseconds idleTimeout = std::chrono::seconds(5)) const {
    return DataStreamClient(hub_.deviceURL(), pin ? *pin : *hub_.fingerprint, session_, nullptr, idleTimeout);
  }

  // A control channel that has been accepted and has its catch-up messages.
  std::unique_ptr<ControlListener> openControl(std::size_t catchUp) {
    auto client = controlClient();
    auto listener = std::make_unique<ControlListener>(
        [client](auto deliver, std::stop_token stop) { return client.connectAndListen(deliver, {}, stop); });
    EXPECT_TRUE(listener->receivedAtLeast(catchUp));
    return listener;
  }

  std::unique_ptr<StreamListener> openStream(const std::string& widgetId) {
    auto client = streamClient();
    return std::make_unique<StreamListener>(
        [client, widgetId](auto deliver, std::stop_token stop) { return client.stream(widgetId, deliver, stop); });
  }

  std::string publish(const std::string& name) {
    PublishWidgetArgs args;
    args.name = name;
    args.html = "<p>" + name + "</p>";
    auto published = hub_.adminClient().publishWidget(args);
    EXPECT_TRUE(published) << friendlyErrorMessage(published.error());
    return published ? published->id : std::string();
  }

  RunningHub hub_{true, RunningHub::selfSignedCredential()};
  std::string session_;
};

TEST_F(LiveChannelsEndToEndTest, ControlChannelCatchesUpThenSeesEveryAdministrationEffect) {
  const auto a = publish("A");
  hub_.server.publishAppearance(true);
  auto control = openControl(3);
  EXPECT_EQ(control->items(), (std::vector<ControlMessage>{control::SetActiveWidget{a}, control::Appearance{true},
                                                           control::MacReady{false}}));
  EXPECT_TRUE(eventually([&] { return hub_.server.connectedControlDeviceIds() == std::set<std::string>{"dev-1"}; }));

  const auto b = publish("B");
  ASSERT_TRUE(hub_.adminClient().setActiveWidget(b));
  UpdateWidgetArgs update;
  update.id = b;
  update.html = "<p>B2</p>";
  ASSERT_TRUE(hub_.adminClient().updateWidget(update));
  ASSERT_TRUE(hub_.adminClient().deleteWidget(b));
  // Store changes travel through the event pump, push operations do not:
  // their relative order is only fixed once the first have arrived.
  ASSERT_TRUE(control->receivedAtLeast(3 + 3));
  hub_.server.publishAppearance(false);
  hub_.server.publishMacReady(true);

  ASSERT_TRUE(control->receivedAtLeast(3 + 5));
  auto seen = control->items();
  std::vector<ControlMessage> after(seen.begin() + 3, seen.end());
  EXPECT_EQ(after,
            (std::vector<ControlMessage>{control::SetActiveWidget{b}, control::Reload{b}, control::SetActiveWidget{a},
                                         control::Appearance{false}, control::MacReady{true}}))
      << [&] {
           std::string text;
           for (const auto& message : after) text += (encodeJSON(message) ? *encodeJSON(message) : "?") + "\n";
           return text;
         }();

  control->stop();
  ASSERT_TRUE(control->result());
  EXPECT_TRUE(*control->result());
  EXPECT_TRUE(eventually([&] { return hub_.server.connectedControlDeviceIds().empty(); }));
}

TEST_F(LiveChannelsEndToEndTest, ControlChannelEndsWhenTheHubStops) {
  auto control = openControl(1);
  hub_.stop();
  auto result = control->result();
  ASSERT_TRUE(result);
}

TEST_F(LiveChannelsEndToEndTest, DataStreamStartsWithTheCurrentEnvelopeThenPushesInOrder) {
  const auto w = publish("W");
  ASSERT_TRUE(hub_.adminClient().pushDataAdmin(w, JSONValue(0)));
  auto stream = openStream(w);
  ASSERT_TRUE(stream->receivedAtLeast(1));

  for (int i = 1; i <= 5; ++i) ASSERT_TRUE(hub_.adminClient().pushDataAdmin(w, JSONValue(i)));
  // The write token pushes through the device listener as well.
  ASSERT_TRUE(hub_.deviceClient(std::nullopt).pushData(w, json(R"({"last":true})"), kWriteToken));
  ASSERT_TRUE(eventually([&] { return withoutRepeatedFirst(stream->items()).size() >= 7; }));
  EXPECT_EQ(withoutRepeatedFirst(stream->items()),
            (std::vector<JSONValue>{0, 1, 2, 3, 4, 5, json(R"({"last":true})")}));

  // Keep-alives pass unseen; the hub stopping ends the stream cleanly.
  hub_.stop();
  auto result = stream->result();
  ASSERT_TRUE(result);
  EXPECT_TRUE(*result) << friendlyErrorMessage(result->error());
  EXPECT_EQ(withoutRepeatedFirst(stream->items()).size(), 7u);
}

// A data event wraps the pushed value one level deeper: a value as deep as
// a caller may send must still reach the device.
TEST_F(LiveChannelsEndToEndTest, DataStreamCarriesValuesAsDeepAsCallersMaySend) {
  const auto w = publish("W");
  const auto deep = json(std::string(kMaxValueNesting, '[') + std::string(kMaxValueNesting, ']'));
  ASSERT_TRUE(hub_.adminClient().pushDataAdmin(w, JSONValue(0)));
  auto stream = openStream(w);
  ASSERT_TRUE(stream->receivedAtLeast(1));
  ASSERT_TRUE(hub_.adminClient().pushDataAdmin(w, deep));
  ASSERT_TRUE(hub_.adminClient().pushDataAdmin(w, JSONValue(1)));
  ASSERT_TRUE(eventually([&] { return withoutRepeatedFirst(stream->items()).size() >= 3; }));
  EXPECT_EQ(withoutRepeatedFirst(stream->items()), (std::vector<JSONValue>{0, deep, 1}));
}

// Pushed data reaches the stream as it was pushed: numbers a double would
// change and members out of alphabetical order.
TEST_F(LiveChannelsEndToEndTest, DataStreamCarriesNumbersAsTheyWerePushed) {
  const auto w = publish("W");
  const std::string text = R"({"messageId":1234567890123456789,"ok":9007199254740993,"z":1.10,"a":1e-7})";
  ASSERT_TRUE(hub_.adminClient().pushDataAdmin(w, JSONValue(0)));
  auto stream = openStream(w);
  ASSERT_TRUE(stream->receivedAtLeast(1));
  ASSERT_TRUE(hub_.adminClient().pushDataAdmin(w, json(text)));
  ASSERT_TRUE(eventually([&] { return withoutRepeatedFirst(stream->items()).size() >= 2; }));
  EXPECT_EQ(*withoutRepeatedFirst(stream->items()).back().encoded(), text);
}

TEST_F(LiveChannelsEndToEndTest, DataStreamForAnotherWidgetSeesNothingAndStopsOnRequest) {
  const auto w = publish("W");
  const auto other = publish("Other");
  ASSERT_TRUE(hub_.adminClient().pushDataAdmin(w, JSONValue("first")));
  auto stream = openStream(w);
  ASSERT_TRUE(stream->receivedAtLeast(1));
  ASSERT_TRUE(hub_.adminClient().pushDataAdmin(other, JSONValue("elsewhere")));
  ASSERT_TRUE(hub_.adminClient().pushDataAdmin(w, JSONValue("here")));
  ASSERT_TRUE(eventually([&] { return withoutRepeatedFirst(stream->items()).size() >= 2; }));
  EXPECT_EQ(withoutRepeatedFirst(stream->items()), (std::vector<JSONValue>{"first", "here"}));
  stream->stop();
  auto result = stream->result();
  ASSERT_TRUE(result);
  EXPECT_TRUE(*result);
}

TEST_F(LiveChannelsEndToEndTest, KeepAlivesHoldAQuietStreamOpenPastTheClientsIdleLimit) {
  const auto w = publish("Quiet");
  auto client = streamClient(std::nullopt, 4 * kDataStreamPing);
  StreamListener stream([client, w](auto deliver, std::stop_token stop) { return client.stream(w, deliver, stop); });
  // Three idle limits without data: only the hub's pings keep it open.
  std::this_thread::sleep_for(12 * kDataStreamPing);
  ASSERT_TRUE(hub_.adminClient().pushDataAdmin(w, JSONValue("late")));
  ASSERT_TRUE(stream.receivedAtLeast(1));
  EXPECT_EQ(stream.items(), std::vector<JSONValue>{JSONValue("late")});
}

TEST_F(LiveChannelsEndToEndTest, AWrongPinIsRefusedByEveryClient) {
  const auto w = publish("W");
  const std::string wrongPin(64, 'a');

  auto paired = hub_.deviceClient(std::nullopt, wrongPin).pair(PairRequest{hub_.pairingToken(), "dev-2", "Phone", {}});
  ASSERT_FALSE(paired);
  auto* failure = std::get_if<TransportError>(&paired.error());
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->kind, TransportErrorKind::tls);
  EXPECT_EQ(hub_.pairing->allRecords(PairingService::systemNow()).size(), 1u);

  bool connected = false;
  auto control = controlClient(wrongPin).connectAndListen([](const ControlMessage&) {}, [&] { connected = true; });
  ASSERT_FALSE(control);
  EXPECT_FALSE(connected);
  failure = std::get_if<TransportError>(&control.error());
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->kind, TransportErrorKind::tls);

  int values = 0;
  auto stream = streamClient(wrongPin).stream(w, [&](const JSONValue&) { ++values; });
  ASSERT_FALSE(stream);
  EXPECT_EQ(values, 0);
  failure = std::get_if<TransportError>(&stream.error());
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->kind, TransportErrorKind::tls);

  // The same clients with the right pin get through.
  EXPECT_TRUE(hub_.deviceClient(session_).activeWidget());
}

}  // namespace
}  // namespace dovel::test
