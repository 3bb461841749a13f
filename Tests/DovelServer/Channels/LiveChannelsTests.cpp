/*
 * Exercises the hub's device port end to end: the control channel's challenge and response, its
 * catch-up and live messages, its rejections and frame limits, the server-sent-events data stream
 * for a widget, and serving both over TLS. Each fixture pairs "dev-1" in SetUp, so a test starts
 * with a session token. Helpers open a socket, answer the challenge with
 * DovelCrypto::challengeResponse over that token and the nonce, and read "accepted". The last two
 * tests run the hub with one event loop and block a journal sync or a SQLite commit sync. They
 * check that a screen still hears a setActiveWidget before the blocked write answers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>

#include "DovelKit/Crypto/DovelCrypto.hpp"
#include "DovelKit/Models/ControlAuth.hpp"
#include "DovelServer/Pairing/SelfSignedCertificate.hpp"
#include "support/Eventually.hpp"
#include "support/RunningHub.hpp"
#include "support/SQLiteSyncGate.hpp"
#include "support/StderrRecorder.hpp"
#include "support/TestWebSocket.hpp"

namespace dovel::test {
namespace {

// The nonce of a challenge message.
std::string nonceOf(const std::string& challenge) {
  // A message that does not decode, or decodes to another ControlAuth alternative, fails the test
  // through EXPECT. An empty nonce is still returned, so the caller keeps running instead of
  // dereferencing null.
  auto decoded = decodeJSON<ControlAuth>(challenge);
  EXPECT_TRUE(decoded);
  const auto* message = decoded ? std::get_if<controlauth::Challenge>(&*decoded) : nullptr;
  EXPECT_TRUE(message);
  return message ? message->nonce : std::string();
}

// The next message other than `repeat`: news of a publish made just before a
// channel opened may reach it after its catch-up too.
std::optional<std::string> receivePast(TestWebSocket& socket, const std::string& repeat) {
  // Yields nullopt once the socket has closed, so the loop ends on a closed channel as well as on
  // a different message.
  auto message = socket.receive();
  while (message && *message == repeat) message = socket.receive();
  return message;
}

std::string response(const std::string& deviceId, const std::string& mac) {
  // Dereferences the encoding unchecked; the test relies on a Response always encoding.
  return *encodeJSON(ControlAuth{controlauth::Response{deviceId, mac}});
}

class ControlChannelTest : public ::testing::Test {
 protected:
  // session_ is the key every MAC in these tests is computed from, so a different token makes the
  // answer wrong.
  void SetUp() override { session_ = hub_.pairDevice("dev-1", "iPad"); }

  // A channel past the challenge, with the first message after "accepted" read.
  std::unique_ptr<TestWebSocket> authenticated(bool upperCase = false) {
    // The socket speaks TLS or plain per hub_.tls. The first thing read from it must be the
    // challenge.
    auto socket = TestWebSocket::open(hub_.ports.devicePort, hub_.tls);
    EXPECT_TRUE(socket);
    auto mac = DovelCrypto::challengeResponse(session_, nonceOf(*socket->receive()));
    // Upper-casing the MAC checks that the server still accepts it, so its comparison must ignore
    // letter case.
    if (upperCase) std::transform(mac.begin(), mac.end(), mac.begin(), ::toupper);
    socket->sendText(response("dev-1", mac));
    // "accepted" must come straight after the response, before any catch-up message.
    EXPECT_EQ(socket->receive(), R"({"type":"accepted"})");
    return socket;
  }

  RunningHub hub_;
  std::string session_;
};

// The widget and the dark appearance both exist before the channel opens, so they arrive as
// catch-up in this order: setActiveWidget, appearance, macReady.
TEST_F(ControlChannelTest, AcceptedDevicesCatchUpThenFollowTheBroadcaster) {
  auto widget = *hub_.store->publish("Clock", "<p></p>");  // the first widget becomes active
  hub_.server.publishAppearance(true);
  auto socket = authenticated(true);
  const std::string shown = R"({"type":"setActiveWidget","id":")" + widget + R"("})";
  EXPECT_EQ(socket->receive(), shown);
  EXPECT_EQ(receivePast(*socket, shown), R"({"type":"appearance","dark":true})");
  EXPECT_EQ(receivePast(*socket, shown), R"({"type":"macReady","ready":false})");
  // The server's set of connected device ids is updated apart from the socket's messages, so it is
  // polled.
  EXPECT_TRUE(eventually([&] { return hub_.server.connectedControlDeviceIds() == std::set<std::string>{"dev-1"}; }));

  // Inbound text after acceptance changes nothing.
  socket->sendText(response("dev-1", "00"));
  // That this arrives proves the stray response did not close or reset the accepted channel.
  hub_.server.publishMacReady(true);
  EXPECT_EQ(receivePast(*socket, shown), R"({"type":"macReady","ready":true})");
  EXPECT_TRUE(hub_.store->update(widget, "<p>2</p>"));  // through the event pump, after the publish's news
  EXPECT_EQ(receivePast(*socket, shown), R"({"type":"reload","widgetId":")" + widget + R"("})");
  // The colour for dev-2 must not reach dev-1's channel. The next message after index 3 must
  // therefore be "offline".
  hub_.server.publishBirdColor(3, "dev-1");
  hub_.server.publishBirdColor(1, "dev-2");
  hub_.server.publishOffline();
  EXPECT_EQ(socket->receive(), R"({"type":"birdColor","index":3})");
  EXPECT_EQ(socket->receive(), R"({"type":"offline"})");

  // A second channel of the device gets the device's messages too.
  auto second = authenticated();
  EXPECT_EQ(second->receive(), R"({"type":"setActiveWidget","id":")" + widget + R"("})");
  second->receive();
  second->receive();
  // Sent to dev-1 by id, it must reach both channels of that device.
  hub_.server.publishOpenWidget("x", std::string("dev-1"));
  EXPECT_EQ(socket->receive(), R"({"type":"openWidget","id":"x"})");
  EXPECT_EQ(second->receive(), R"({"type":"openWidget","id":"x"})");

  // Clean close of one and abrupt loss of the other both release them.
  socket->close();
  second->drop();
  EXPECT_TRUE(eventually([&] { return hub_.server.connectedControlDeviceIds().empty(); }));
}

TEST_F(ControlChannelTest, WithoutAnyActiveWidgetOnlyMacReadyFollows) {
  auto socket = authenticated();
  EXPECT_EQ(socket->receive(), R"({"type":"macReady","ready":false})");
  hub_.server.publishShowLauncher();
  EXPECT_EQ(socket->receive(), R"({"type":"showLauncher"})");
}

// A session paired with the pairing token of time value 1000 is the case list's "expired device".
// The check after the loop shows that trying it revokes its record.
TEST_F(ControlChannelTest, RejectsAnythingButTheRightAnswer) {
  const auto expired =
      hub_.pairing->pair(PairRequest{hub_.pairing->currentPairingToken(1000), "old", "Old", std::nullopt}, 1000);
  struct Case {
    const char* name;
    std::function<std::string(const std::string& nonce)> message;
    // When set, the correct answer goes out as a binary frame, so only the frame type is wrong.
    bool binary = false;
  };
  const std::vector<Case> cases = {
      {"wrong mac", [](const std::string&) { return response("dev-1", std::string(64, 'a')); }},
      {"unknown device",
       [&](const std::string& n) { return response("dev-9", DovelCrypto::challengeResponse(session_, n)); }},
      {"expired device",
       [&](const std::string& n) { return response("old", DovelCrypto::challengeResponse(expired->sessionToken, n)); }},
      {"not json", [](const std::string&) { return std::string("hello"); }},
      {"other message", [](const std::string&) { return std::string(R"({"type":"accepted"})"); }},
      {"invalid UTF-8",
       [](const std::string&) { return std::string("{\"type\":\"response\",\"deviceId\":\"\xff\xfe\"}"); }},
      {"binary", [&](const std::string& n) { return response("dev-1", DovelCrypto::challengeResponse(session_, n)); },
       true},
  };
  // Collects each channel's nonce. Equal size with the case list after the loop means no two
  // channels got the same nonce.
  std::set<std::string> nonces;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto socket = TestWebSocket::open(hub_.ports.devicePort);
    ASSERT_TRUE(socket);
    auto nonce = nonceOf(*socket->receive());
    EXPECT_EQ(nonce.size(), 43u);
    nonces.insert(nonce);
    // Picks the frame type per case; the text is built from this channel's own nonce.
    c.binary ? socket->sendBinary(c.message(nonce)) : socket->sendText(c.message(nonce));
    EXPECT_EQ(socket->receive(), R"({"type":"rejected"})");
    // After "rejected" the server closes, which receive reports as nullopt.
    EXPECT_EQ(socket->receive(), std::nullopt);  // closed
  }
  EXPECT_EQ(nonces.size(), cases.size());
  EXPECT_FALSE(hub_.pairing->record(expired->sessionToken));  // revoked on the way
  EXPECT_TRUE(hub_.server.connectedControlDeviceIds().empty());

  // A first message over 64 KiB ends the channel without an answer.
  auto socket = TestWebSocket::open(hub_.ports.devicePort);
  socket->receive();
  socket->sendText(std::string(65'537, 'x'));
  EXPECT_EQ(socket->receive(), std::nullopt);
}

// A client frame as a device sends it: final, masked.
std::string maskedFrame(std::uint8_t opcode, std::string_view payload) {
  // 0x80 sets the final bit, and the opcode fills the low bits of the first byte.
  std::string frame(1, static_cast<char>(0x80 | opcode));
  if (payload.size() < 126) {
    // Payloads under 126 bytes fit the 7-bit length; 0x80 there is the mask bit a client must set.
    frame.push_back(static_cast<char>(0x80 | payload.size()));
  } else {
    // Marker 126 means a 16-bit big-endian length follows. For example, 16,385 gives 0x40 then
    // 0x01. No 64-bit form is written, so payloads must stay under 65,536.
    frame.push_back(static_cast<char>(0x80 | 126));
    frame.push_back(static_cast<char>(payload.size() >> 8));
    frame.push_back(static_cast<char>(payload.size() & 0xff));
  }
  const std::string mask = "\x12\x34\x56\x78";
  frame += mask;
  // Each payload byte is XORed with the mask byte at its index modulo 4.
  for (std::size_t i = 0; i < payload.size(); ++i) frame.push_back(static_cast<char>(payload[i] ^ mask[i % 4]));
  return frame;
}

// The upgrade answer carries the protocol's headers and names no server; a
// frame over 16 KiB is refused ("too big", 1009) although the message
// would fit the 64 KiB a message may hold.
TEST_F(ControlChannelTest, TheUpgradeNamesNoServerAndLongFramesAreRefused) {
  auto connection = TestConnection::open(hub_.ports.devicePort, hub_.tls);
  ASSERT_TRUE(connection);
  // A raw upgrade request lets the test read the response head byte for byte.
  connection->send(requestText("GET", "/control",
                               {{"Upgrade", "websocket"},
                                {"Connection", "Upgrade"},
                                {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="},
                                {"Sec-WebSocket-Version", "13"}}));
  auto head = connection->readUntil("\r\n\r\n");
  ASSERT_TRUE(head);
  EXPECT_TRUE(head->starts_with("HTTP/1.1 101 Switching Protocols\r\n")) << *head;
  // This key and accept value are the protocol's own example pair, which the WebSocketFrames tests
  // also check.
  EXPECT_NE(head->find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"), std::string::npos) << *head;
  std::string lower(*head);
  // Lower-casing finds a Server header in any spelling of case.
  std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
  EXPECT_EQ(lower.find("server:"), std::string::npos) << *head;

  // 16,385 bytes is one over the 16 KiB frame limit, sent as a single final text frame.
  connection->send(maskedFrame(0x1, std::string(16'385, 'x')));
  EXPECT_TRUE(connection->readUntil(std::string("\x88\x02\x03\xf1", 4)));  // close, 1009
  // After the close frame the server also drops the connection.
  EXPECT_TRUE(eventually([&] { return connection->closedByPeer(); }));

  // A frame of exactly 16 KiB is a message like any other (here a bad answer).
  auto raw = TestConnection::open(hub_.ports.devicePort, hub_.tls);
  raw->send(requestText("GET", "/control",
                        {{"Upgrade", "websocket"},
                         {"Connection", "Upgrade"},
                         {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="},
                         {"Sec-WebSocket-Version", "13"}}));
  ASSERT_TRUE(raw->readUntil("\r\n\r\n"));
  raw->send(maskedFrame(0x1, std::string(16'384, 'x')));
  // "rejected" shows the 16,384-byte frame was read as a message and judged as a wrong answer, not
  // refused for size.
  EXPECT_TRUE(raw->readUntil(R"({"type":"rejected"})"));
}

class DataStreamTest : public ::testing::Test {
 protected:
  void SetUp() override { session_ = hub_.pairDevice("dev-1", "iPad"); }

  // Asks for a widget's stream with the session as a bearer token. The head must carry the
  // event-stream type, no-cache, and no Content-Length, since the body has no set end.
  std::unique_ptr<TestConnection> openStream(const std::string& widgetId) {
    auto connection = TestConnection::open(hub_.ports.devicePort, hub_.tls);
    connection->send(
        requestText("GET", "/api/data/" + widgetId + "/stream", {{"Authorization", "Bearer " + session_}}));
    auto head = connection->readResponse();
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->header("Content-Type"), "text/event-stream");
    EXPECT_EQ(head->header("Cache-Control"), "no-cache");
    EXPECT_FALSE(head->header("Content-Length"));
    return connection;
  }

  RunningHub hub_;
  std::string session_;
};

TEST_F(DataStreamTest, StoredDataFirstThenPushesAndPings) {
  // The data exists before either stream opens, so it must be the first event each stream sends.
  EXPECT_TRUE(hub_.store->setData("w1", JSONValue(1), 100));
  StderrRecorder log;
  auto stream = openStream("w1");
  // Streams get client ids in connect order: stream is client 0 and other is client 1, as the log
  // checks at the end show.
  auto other = openStream("w1");
  auto first = stream->readUntil("\n\n");
  ASSERT_TRUE(first);
  EXPECT_NE(first->find(R"(data: {"widgetId":"w1","data":1,"ts":100})"
                        "\n\n"),
            std::string::npos)
      << *first;
  // The stored data comes before any keep-alive ping.
  EXPECT_EQ(first->find(": ping"), std::string::npos);

  // A device POST with the write token pushes new data to every stream of w1.
  EXPECT_EQ(hub_.device("POST", "/api/data/w1", R"({"t":2})", kWriteToken)->status, 200);
  EXPECT_TRUE(hub_.store->setData("w2", JSONValue(9), 101));  // another widget's data stays out
  EXPECT_TRUE(stream->readUntil(R"("data":{"t":2})"));
  EXPECT_TRUE(other->readUntil(R"("data":{"t":2})"));
  // Everything up to the next ping is read, so the w2 check covers all traffic since the push.
  auto quiet = stream->readUntil(": ping\n\n");
  ASSERT_TRUE(quiet);
  EXPECT_EQ(quiet->find("w2"), std::string::npos);
  // A second ping shows the keep-alive repeats.
  EXPECT_TRUE(stream->readUntil(": ping\n\n"));

  // A device that vanishes is released at once, or at the latest when a
  // keep-alive write fails.
  other.reset();
  EXPECT_TRUE(eventually([&] { return log.count("SSE disconnect widget=w1 client=1") == 1; }, std::chrono::seconds(10)))
      << log.text();
  EXPECT_EQ(log.count("SSE connect widget=w1 client=0"), 1) << log.text();
  EXPECT_EQ(log.count("SSE connect widget=w1 client=1"), 1) << log.text();
  // Client 0 must stay connected.
  EXPECT_EQ(log.count("SSE disconnect widget=w1 client=0"), 0) << log.text();
}

// "later" has no data, so the first block is a ping and holds no data line.
TEST_F(DataStreamTest, AnUnknownIdWaitsForDataAndStopEndsTheBody) {
  auto stream = openStream("later");
  auto ping = stream->readUntil("\n\n");
  ASSERT_TRUE(ping);
  EXPECT_NE(ping->find(": ping"), std::string::npos);
  EXPECT_EQ(ping->find("data:"), std::string::npos);
  EXPECT_TRUE(hub_.store->setData("later", JSONValue("x"), 5));
  EXPECT_TRUE(stream->readUntil(R"(data: {"widgetId":"later","data":"x","ts":5})"));

  // Stopping the hub ends the chunked body with its terminating chunk, then closes.
  hub_.stop();
  EXPECT_TRUE(stream->readUntil("0\r\n\r\n"));  // the last chunk: a clean end
  EXPECT_TRUE(stream->closedByPeer());
}

TEST(TLSDeviceListenerTest, ServesRoutesStreamsAndControlOverTLS) {
  auto credential =
      SelfSignedCertificate::generate("Test Mac", {"127.0.0.1"}, {}, 30, std::chrono::system_clock::now());
  ASSERT_TRUE(credential);
  RunningHub hub(false, *credential);
  auto session = hub.pairDevice("dev-1", "iPad");
  EXPECT_EQ(hub.device("GET", "/active", {}, session)->status, 200);
  // A plain fetch to the same port gets no response, so the port serves only TLS.
  EXPECT_FALSE(fetch(hub.ports.devicePort, "GET", "/active", {{"Authorization", "Bearer " + session}}));

  auto socket = TestWebSocket::open(hub.ports.devicePort, true);
  ASSERT_TRUE(socket);
  auto nonce = nonceOf(*socket->receive());
  socket->sendText(response("dev-1", DovelCrypto::challengeResponse(session, nonce)));
  EXPECT_EQ(socket->receive(), R"({"type":"accepted"})");
  // With no widget published, catch-up is only macReady.
  EXPECT_EQ(socket->receive(), R"({"type":"macReady","ready":false})");

  EXPECT_TRUE(hub.store->setData("w", JSONValue(3), 7));
  auto stream = TestConnection::open(hub.ports.devicePort, true);
  stream->send(requestText("GET", "/api/data/w/stream", {{"Authorization", "Bearer " + session}}));
  EXPECT_EQ(stream->readResponse()->status, 200);
  EXPECT_TRUE(stream->readUntil(R"(data: {"widgetId":"w","data":3,"ts":7})"));

  socket->drop();
  EXPECT_TRUE(eventually([&] { return hub.server.connectedControlDeviceIds().empty(); }));
  hub.stop();
  // Stopping ends the TLS stream's body with the last chunk too.
  EXPECT_TRUE(stream->readUntil("0\r\n\r\n"));
}

// A screen on a TLS hub that holds two widgets, the first shown, read up to
// the end of its catch-up.
struct ShownScreen {
  std::string session;
  std::string firstId;                    // the widget shown first
  std::string first;                      // the message that showed the first widget
  std::string second;                     // the other widget's id
  std::unique_ptr<TestWebSocket> socket;  // null when it did not open
};

// A and B are published before pairing, so A, published first, is the shown widget.
ShownScreen openShownScreen(RunningHub& hub) {
  ShownScreen screen;
  screen.firstId = *hub.store->publish("A", "<p>a</p>");
  screen.second = *hub.store->publish("B", "<p>b</p>");
  screen.session = hub.pairDevice("dev-1", "iPad");
  screen.socket = TestWebSocket::open(hub.ports.devicePort, true);
  // A null socket is returned early, so the caller's ASSERT ends the test.
  if (!screen.socket) return screen;
  auto& socket = screen.socket;
  socket->sendText(response("dev-1", DovelCrypto::challengeResponse(screen.session, nonceOf(*socket->receive()))));
  EXPECT_EQ(socket->receive(), R"({"type":"accepted"})");
  screen.first = R"({"type":"setActiveWidget","id":")" + screen.firstId + R"("})";
  EXPECT_EQ(socket->receive(), screen.first);
  // A repeat of the first setActiveWidget may follow catch-up, so it is skipped.
  EXPECT_EQ(receivePast(*socket, screen.first), R"({"type":"macReady","ready":false})");
  return screen;
}

// One event loop serves both listeners here: a screen still hears of a
// change while the change waits for its journal entry to reach the disk.
TEST(TLSDeviceListenerTest, ScreensHearOfAChangeWhileItWaitsForTheDisk) {
  std::promise<void> released;
  const std::shared_future<void> release = released.get_future().share();
  std::atomic<bool> holding{false};
  // The hook passed here blocks every call made once holding is set, until the promise is
  // fulfilled. The final argument gives the hub its one event loop.
  RunningHub hub(
      RunningHub::selfSignedCredential(),
      [&](int) {
        if (holding) release.wait();
        return 0;
      },
      1);
  auto screen = openShownScreen(hub);
  ASSERT_TRUE(screen.socket);

  // Set only after the screen is open, so the setup's writes are not held.
  holding = true;
  // Runs on its own thread, because the admin call does not return while its write is held.
  auto answer = std::async(std::launch::async, [&] {
    return hub.admin("POST", "/admin/set-active", R"({"id":")" + screen.second + R"("})");
  });
  EXPECT_EQ(receivePast(*screen.socket, screen.first), R"({"type":"setActiveWidget","id":")" + screen.second + R"("})");
  // A zero wait that times out shows the admin answer is still pending.
  EXPECT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::timeout);  // still on its way to disk
  released.set_value();
  // Only after release does the held write finish and answer 200.
  EXPECT_EQ(answer.get()->status, 200);
}

// The same for records: a record write that waits for its commit's sync, and
// a query behind it, hold no event loop.
TEST(TLSDeviceListenerTest, ScreensHearOfAChangeWhileARecordWaitsForTheDisk) {
  auto& gate = SQLiteSyncGate::installed();
  // No journal hook here; the SQLite gate does the holding, with one event loop.
  RunningHub hub(RunningHub::selfSignedCredential(), {}, 1);
  auto screen = openShownScreen(hub);
  ASSERT_TRUE(screen.socket);

  const std::string collection = "/api/store/" + screen.firstId + "/readings";
  auto held = gate.hold();
  auto written =
      std::async(std::launch::async, [&] { return hub.device("POST", collection, R"({"t":1})", screen.session); });
  // Waits until the gate really holds the POST's sync, so the GET queues behind it.
  ASSERT_TRUE(eventually([&] { return gate.holdingASync(); }));
  auto asked = std::async(std::launch::async, [&] { return hub.device("GET", collection, {}, screen.session); });
  // Changed directly on the store while both requests are pending.
  EXPECT_TRUE(hub.store->setActive(screen.second));
  EXPECT_EQ(receivePast(*screen.socket, screen.first), R"({"type":"setActiveWidget","id":")" + screen.second + R"("})");
  EXPECT_EQ(written.wait_for(std::chrono::seconds(0)), std::future_status::timeout);  // still on its way to disk
  held.release();
  EXPECT_EQ(written.get()->status, 200);
  auto records = asked.get();
  EXPECT_EQ(records->status, 200);
  // The GET's answer holds the record, so it ran after the held write committed.
  EXPECT_NE(records->body.find(R"("body":{"t":1})"), std::string::npos) << records->body;
}

}  // namespace
}  // namespace dovel::test
