/*
 * Tests for the data stream client, which reads a widget's server-sent event stream and hands each
 * decoded data value to a callback. A direct stream reads from a local test server that writes raw
 * HTTP. A relayed stream goes through an end-to-end relay session whose loopback transport answers
 * as the hub. The tests cover line parsing across writes, status handling, stopping, the idle
 * time-out, and how a relayed stream that ends on a failure is reported.
 */
#include "DovelKit/Net/DataStreamClient.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "DovelKit/Relay/RelayE2EPeer.hpp"
#include "support/RelayLoopback.hpp"
#include "support/TestSocketServer.hpp"

namespace dovel {
namespace {

using test::TestConnection;
using test::TestSocketServer;

// The header block of a 200 event-stream answer. The server then writes events and closes the
// connection.
const std::string streamHead =
    "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n";

// Builds one event body with raw JSON data. For example, event("w1", "1") gives
// {"widgetId":"w1","data":1,"ts":1.5}.
std::string event(const std::string& widgetId, const std::string& data) {
  return R"({"widgetId":")" + widgetId + R"(","data":)" + data + R"(,"ts":1.5})";
}

// Encodes each value back to JSON text so values can be compared as strings.
std::vector<std::string> texts(const std::vector<JSONValue>& values) {
  std::vector<std::string> out;
  for (const auto& value : values) out.push_back(value.encoded().value());
  return out;
}

// Only data lines yield values. Comment, event, id and retry lines are ignored, as are data lines
// that are not JSON. "data:" without a space is accepted, and trailing spaces, tabs and a CR are
// tolerated. An event naming another widget is still delivered. A line split across writes, or
// left without a line end at the close, is still parsed.
TEST(DataStreamClient, DeliversTheDataOfEachDataLine) {
  std::string head;
  TestSocketServer server([&](TestConnection& connection) {
    head = connection.readHead();
    connection.write(streamHead);
    connection.write("data: " + event("w1", "1") + "\n\n");
    connection.write(": keep-alive\n\nevent: update\nid: 4\nretry: 10\n");
    connection.write("data:" + event("other", "2") + " \t\r");
    connection.write("\ndata: not json\n\n");
    // A line and its CRLF cut between two writes.
    auto cut = "data: " + event("w1", R"({"a":[3]})");
    connection.write(cut.substr(0, 20));
    connection.write(cut.substr(20) + "\r");
    connection.write("\ndata: " + event("w1", "4"));  // last line, no line end
  });
  std::vector<JSONValue> values;
  DataStreamClient client(server.baseURL(), std::nullopt, "session", nullptr);
  auto result = client.stream("w 1", [&](const JSONValue& value) { values.push_back(value); });
  ASSERT_TRUE(result);
  EXPECT_EQ(texts(values), (std::vector<std::string>{"1", "2", R"({"a":[3]})", "4"}));
  // The widget id is percent-encoded in the path. The direct request carries the bearer token and
  // an Accept header but no schema header.
  EXPECT_TRUE(head.starts_with("GET /api/data/w%201/stream HTTP/1.1\r\n")) << head;
  EXPECT_NE(head.find("Authorization: Bearer session\r\n"), std::string::npos);
  EXPECT_NE(head.find("Accept: text/event-stream\r\n"), std::string::npos);
  EXPECT_EQ(head.find("X-Dovel-Schema"), std::string::npos);
}

// Any status other than 200 fails as http(status), including other 2xx codes such as 204 and 206.
// An unparsable base URL fails as invalidURL.
TEST(DataStreamClient, AnyStatusBut200Fails) {
  for (int status : {204, 206, 401, 404}) {
    TestSocketServer server([&](TestConnection& connection) {
      connection.readHead();
      connection.write("HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    });
    DataStreamClient client(server.baseURL(), std::nullopt, "session", nullptr);
    auto result = client.stream("w1", [](const JSONValue&) {});
    ASSERT_FALSE(result) << status;
    EXPECT_EQ(std::get<DovelClientError>(result.error()), DovelClientError::http(status));
  }
  DataStreamClient bad("not a url", std::nullopt, "s", nullptr);
  EXPECT_EQ(std::get<DovelClientError>(bad.stream("w", [](const JSONValue&) {}).error()),
            DovelClientError::invalidURL());
}

// The stop is requested from another thread after the first value. The call returns success, and
// the server's second read returns only once the client has released the connection.
TEST(DataStreamClient, StopsOnRequestAndTheServerSeesTheStreamEnd) {
  std::atomic<bool> released{false};
  TestSocketServer server([&](TestConnection& connection) {
    connection.readHead();
    connection.write(streamHead + "data: " + event("w1", "true") + "\n\n");
    // Blocks until the client lets the connection go.
    connection.readHead();
    released = true;
  });
  std::stop_source stop;
  DataStreamClient client(server.baseURL(), std::nullopt, "session", nullptr);
  int delivered = 0;
  auto result = client.stream(
      "w1",
      [&](const JSONValue&) {
        ++delivered;
        std::thread([&] { stop.request_stop(); }).detach();
      },
      stop.get_token());
  EXPECT_TRUE(result);
  EXPECT_EQ(delivered, 1);
  while (!released) std::this_thread::yield();
}

// With a 50 ms idle bound, a stream that sends its head and then nothing fails as a timed-out
// transport error.
TEST(DataStreamClient, QuietStreamsTimeOut) {
  TestSocketServer server([](TestConnection& connection) {
    connection.readHead();
    connection.write(streamHead);
    connection.readHead();
  });
  DataStreamClient client(server.baseURL(), std::nullopt, "session", nullptr, std::chrono::milliseconds(50));
  auto result = client.stream("w1", [](const JSONValue&) {});
  ASSERT_FALSE(result);
  EXPECT_EQ(std::get<TransportError>(result.error()).kind, TransportErrorKind::timedOut);
}

// The peer plays the hub end of the relay and accepts any device with "token-1".
class DataStreamRelayTest : public ::testing::Test {
 protected:
  RelayE2EPeer peer{test::relayHubId, [](std::string_view) { return std::optional<std::string>("token-1"); }};

  // Returns a new session and a raw pointer to the loopback transport the session owns. The
  // pointer lets a test set the hub's answer and stays valid while the session is alive.
  std::pair<std::shared_ptr<RelayE2ESession>, test::RelayLoopback*> session() {
    auto transport = std::make_unique<test::RelayLoopback>(peer);
    auto* relay = transport.get();
    return {std::make_shared<RelayE2ESession>(test::relayBase, "device-1", "token-1", std::move(transport)), relay};
  }
};

// Over the relay, headers arrive with lowercase names and include the schema header "3". The body
// comes in two chunks, split mid-line, and the stream still yields all three values.
TEST_F(DataStreamRelayTest, StreamsThroughTheRelay) {
  auto [relaySession, relay] = session();
  RelayE2E::Headers seen;
  std::string seenPath;
  auto cut = "data: " + event("w1", "[3]");
  relay->handler = [&](const RelayE2EPeer::OpenedRequest& request) {
    seen = request.headers;
    seenPath = request.path;
    return test::RelayLoopback::HubAnswer{
        200,
        {},
        {bytesOf("data: " + event("w1", "1") + "\ndata: " + event("w1", "2") + "\n\n" + cut.substr(0, 20)),
         bytesOf(cut.substr(20) + "\n\n")}};
  };
  std::vector<JSONValue> values;
  DataStreamClient client("https://unused.invalid", std::nullopt, "session", relaySession);
  ASSERT_TRUE(client.stream("w1", [&](const JSONValue& value) { values.push_back(value); }));
  EXPECT_EQ(texts(values), (std::vector<std::string>{"1", "2", "[3]"}));
  EXPECT_EQ(seenPath, "/api/data/w1/stream");
  EXPECT_EQ(seen.at("accept"), "text/event-stream");
  EXPECT_EQ(seen.at("authorization"), "Bearer session");
  EXPECT_EQ(seen.at("x-dovel-schema"), "3");

  // A relayed status of 401 fails as http(401), just as it does on a direct stream.
  relay->handler = [](const RelayE2EPeer::OpenedRequest&) { return test::RelayLoopback::HubAnswer{401, {}, {}}; };
  auto refused = client.stream("w1", [](const JSONValue&) {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(std::get<DovelClientError>(refused.error()), DovelClientError::http(401));
}

// The hub ends a relayed stream that fails after its head (the local stream
// broke, or the relay cancelled it) as its answer's failure: the device is
// told, with the events that came before, and only the fin is a normal end.
TEST_F(DataStreamRelayTest, AStreamThatEndsOnAFailureIsReportedFailed) {
  auto [relaySession, relay] = session();
  DataStreamClient client("https://unused.invalid", std::nullopt, "session", relaySession);
  for (const bool failed : {true, false}) {
    SCOPED_TRACE(failed ? "failed" : "ended");
    // Builds the hub's answer frame by frame: a 200 head and one chunk with a single event, then
    // either failure frames or a fin.
    relay->raw = [failed](RelayE2EPeer::OpenedRequest& r) {
      Bytes out = r.answer.head(200, {}).value();
      auto append = [&](const Bytes& frame) { out.insert(out.end(), frame.begin(), frame.end()); };
      append(r.answer.chunk(bytesOf("data: " + event("w1", "1") + "\n\n")).value());
      if (failed) {
        for (const auto& frame : r.answer.failure()) append(frame);
      } else {
        append(r.answer.fin().value());
      }
      return test::RelayLoopback::Answer{200, out};
    };
    std::vector<JSONValue> values;
    auto result = client.stream("w1", [&](const JSONValue& value) { values.push_back(value); });
    // The event sent before the end is delivered in both cases.
    EXPECT_EQ(texts(values), std::vector<std::string>{"1"});
    ASSERT_EQ(bool(result), !failed);
    if (failed) {
      // A stream that ends on failure frames is a protocol error of kind truncated.
      EXPECT_EQ(std::get<RelayE2EError>(result.error()), RelayE2EError::protocol(RelayE2E::Failure::truncated));
    }
  }
}

}  // namespace
}  // namespace dovel
