/*
 * Tests for the control channel client against a local WebSocket test server that plays the hub.
 * connectAndListen opens the socket at the URL given by controlURL and runs a challenge-response
 * handshake. It then calls the optional connected callback once and hands each decodable control
 * message to the message callback in order. The call returns only when the channel ends: a failure
 * when the hub goes away, the handshake is refused or times out, or the certificate pin does not
 * match, and success when the stop token is triggered. Each server handler runs on the hub side,
 * and several handlers record the close code the client sent.
 */
#include "DovelKit/Net/ControlChannelClient.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "ClientErrorOf.hpp"
#include "DovelKit/Crypto/DovelCrypto.hpp"
#include "DovelKit/Models/ControlAuth.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/TestSocketServer.hpp"

namespace dovel {
namespace {

using test::clientError;
using test::TestConnection;
using test::TestSocketServer;

// The hub's side of the opening exchange: challenge, check, verdict.
bool authenticate(TestConnection& connection, const std::string& token = "session-token") {
  // Every handshake failure returns false. The verdict frame is still sent once an answer arrives.
  if (!connection.acceptWebSocket()) return false;
  connection.sendText(R"({"type":"challenge","nonce":"n0nce"})");
  auto answer = connection.receive();
  if (!answer) return false;
  // The answer must decode as a ControlAuth that holds a Response. Anything else, or no frame at
  // all, counts as a bad answer.
  auto response = decodeJSON<ControlAuth>(answer->data);
  const auto* asked = response ? std::get_if<controlauth::Response>(&*response) : nullptr;
  // The mac must equal the challenge response computed from the token and nonce. Passing
  // "another-token" therefore makes the hub reject a client that used "session-token".
  bool good = asked && asked->deviceId == "device-1" && asked->mac == DovelCrypto::challengeResponse(token, "n0nce");
  connection.sendText(good ? R"({"type":"accepted"})" : R"({"type":"rejected"})");
  return good;
}

ControlChannelClient clientFor(const TestSocketServer& server, std::optional<std::string> pin = std::nullopt,
                               const std::string& scheme = "http") {
  // Uses a fixed token and device id matching authenticate's defaults. The optional pin is the
  // expected certificate fingerprint. The relay session is null, so the client connects directly.
  return ControlChannelClient(server.baseURL(scheme), std::move(pin), "session-token", "device-1", nullptr);
}

TEST(ControlChannelClient, ChoosesTheSocketURL) {
  // The scheme is swapped for its WebSocket form, and "/control" is appended to whatever path the
  // base has. A trailing slash therefore gives "//control".
  EXPECT_EQ(ControlChannelClient::controlURL("http://10.0.0.2:8443"), "ws://10.0.0.2:8443/control");
  EXPECT_EQ(ControlChannelClient::controlURL("https://10.0.0.2:8443"), "wss://10.0.0.2:8443/control");
  EXPECT_EQ(ControlChannelClient::controlURL("https://h:1/hub"), "wss://h:1/hub/control");
  EXPECT_EQ(ControlChannelClient::controlURL("https://h:1/"), "wss://h:1//control");
  // The scheme match is case-sensitive, so "HTTP" is not treated as plain http and ends up as wss.
  EXPECT_EQ(ControlChannelClient::controlURL("HTTP://h:1"), "wss://h:1/control");
}

TEST(ControlChannelClient, AuthenticatesThenDeliversMessagesInOrder) {
  std::atomic<bool> authenticated{false};
  TestSocketServer server([&](TestConnection& connection) {
    // The hub sends a mix of frames. An unknown type, non-JSON text and a binary frame are all
    // skipped without ending the call, so only the two known messages reach the callback.
    authenticated = authenticate(connection);
    connection.sendText(R"({"type":"setActiveWidget","id":"w1"})");
    connection.sendText(R"({"type":"somethingNew"})");
    connection.sendText("not json");
    connection.sendBinary("\x01\x02");
    connection.sendText(R"({"type":"reload","widgetId":"w2"})");
  });
  std::vector<std::string> events;
  auto result = clientFor(server).connectAndListen(
      [&](const ControlMessage& message) {
        if (const auto* set = std::get_if<control::SetActiveWidget>(&message)) events.push_back("set " + set->id);
        if (const auto* reload = std::get_if<control::Reload>(&message)) events.push_back("reload " + reload->widgetId);
      },
      [&] { events.push_back("connected"); });
  EXPECT_TRUE(authenticated);
  // The connected callback runs before the first message is delivered.
  EXPECT_EQ(events, (std::vector<std::string>{"connected", "set w1", "reload w2"}));
  // The hub went away: that is a failure the caller sees.
  ASSERT_FALSE(result);
  EXPECT_TRUE(std::holds_alternative<TransportError>(result.error()));
}

TEST(ControlChannelClient, RefusedAuthenticationEndsTheCall) {
  struct Case {
    std::string name;
    std::function<void(TestConnection&)> hub;
    DovelClientError expected;
  };
  // Each hub refuses or breaks the handshake in a different way. A rejected answer, or a second
  // challenge sent after an answer, maps to http(401). A non-challenge first frame maps to
  // "expected challenge". Non-JSON text or a binary frame maps to "bad auth frame".
  std::vector<Case> cases = {
      {"rejected", [](TestConnection& c) { authenticate(c, "another-token"); }, DovelClientError::http(401)},
      {"accepted first",
       [](TestConnection& c) {
         c.acceptWebSocket();
         c.sendText(R"({"type":"accepted"})");
       },
       DovelClientError::decoding("expected challenge")},
      {"not JSON",
       [](TestConnection& c) {
         c.acceptWebSocket();
         c.sendText("hello");
       },
       DovelClientError::decoding("bad auth frame")},
      {"binary challenge",
       [](TestConnection& c) {
         c.acceptWebSocket();
         c.sendBinary(R"({"type":"challenge","nonce":"n"})");
       },
       DovelClientError::decoding("bad auth frame")},
      {"second challenge",
       [](TestConnection& c) {
         c.acceptWebSocket();
         c.sendText(R"({"type":"challenge","nonce":"n"})");
         c.receive();
         c.sendText(R"({"type":"challenge","nonce":"n"})");
       },
       DovelClientError::http(401)},
  };
  for (const auto& c : cases) {
    std::optional<int> closeCode;
    std::atomic<bool> done{false};
    {
      // After its script, the hub drains frames until the client closes, then records the close
      // code.
      TestSocketServer server([&](TestConnection& connection) {
        c.hub(connection);
        while (connection.receive()) {
        }
        closeCode = connection.closeCode;
        done = true;
      });
      bool connected = false;
      auto result = clientFor(server).connectAndListen([](const ControlMessage&) {}, [&] { connected = true; });
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(clientError(result.error()), c.expected) << c.name;
      // A refused handshake never reaches the connected callback.
      EXPECT_FALSE(connected) << c.name;
    }
    // Checked once the server's block has closed. The client closes with 1001 even when the
    // handshake fails.
    EXPECT_EQ(closeCode, 1001) << c.name;
  }
}

// A channel that opens and never asks (an open the hub or a relay dropped)
// is given up at the challenge's time-out, in words, and closed; the bound
// is the challenge's alone, so an accepted channel that stays quiet longer
// is kept.
TEST(ControlChannelClient, GivesUpOnAChallengeThatNeverComes) {
  // The challenge time-out is shortened to 100 ms, and the expected error text quotes it in
  // milliseconds.
  constexpr auto bound = std::chrono::milliseconds(100);
  std::optional<int> closeCode;
  {
    TestSocketServer silent([&](TestConnection& connection) {
      connection.acceptWebSocket();
      while (connection.receive()) {
      }
      closeCode = connection.closeCode;
    });
    auto result =
        ControlChannelClient(silent.baseURL("http"), std::nullopt, "session-token", "device-1", nullptr, {}, bound)
            .connectAndListen([](const ControlMessage&) {});
    ASSERT_FALSE(result);
    const auto* failure = std::get_if<TransportError>(&result.error());
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->kind, TransportErrorKind::timedOut);
    EXPECT_EQ(failure->description, "the hub sent no challenge within 100 ms of the channel opening; connect again");
  }
  // The silent hub also sees the channel closed with 1001.
  EXPECT_EQ(closeCode, 1001);

  std::atomic<bool> quietLongerThanTheBound = false;
  // After acceptance the hub stays silent for three times the bound (300 ms) before pinging. The
  // ping still arrives, which shows the bound no longer applies once the channel is authenticated.
  TestSocketServer quiet([&](TestConnection& connection) {
    authenticate(connection);
    std::this_thread::sleep_for(3 * bound);
    quietLongerThanTheBound = true;
    connection.sendText(R"({"type":"ping"})");
  });
  int pings = 0;
  (void)ControlChannelClient(quiet.baseURL("http"), std::nullopt, "session-token", "device-1", nullptr, {}, bound)
      .connectAndListen(
          [&](const ControlMessage& message) { pings += std::holds_alternative<control::Ping>(message); });
  EXPECT_TRUE(quietLongerThanTheBound);
  EXPECT_EQ(pings, 1);
}

// A stop requested while the client waits for a frame ends the call as a success, not a failure,
// and the client closes with going-away (1001).
TEST(ControlChannelClient, StopEndsTheCallAndClosesWithGoingAway) {
  std::optional<int> closeCode;
  TestSocketServer server([&](TestConnection& connection) {
    authenticate(connection);
    connection.sendText(R"({"type":"ping"})");
    while (connection.receive()) {
    }
    closeCode = connection.closeCode;
  });
  std::stop_source stop;
  int pings = 0;
  auto result = clientFor(server).connectAndListen(
      [&](const ControlMessage& message) {
        if (std::holds_alternative<control::Ping>(message)) ++pings;
        // Stopped from another thread while the client waits for a frame.
        std::thread([&] { stop.request_stop(); }).detach();
      },
      {}, stop.get_token());
  // Stopping counts as a normal end.
  EXPECT_TRUE(result);
  EXPECT_EQ(pings, 1);
  while (server.connections() == 1 && !closeCode) std::this_thread::yield();
  EXPECT_EQ(closeCode, 1001);
}

TEST(ControlChannelClient, PinsTheHubCertificate) {
  // XDG_DATA_HOME is pointed into the temporary folder for the length of this test.
  test::TemporaryFolder home("dovel-pin");
  test::ScopedEnvironment dataHome("XDG_DATA_HOME", (home.path() / "data").string());
  auto dir = home.path();
  auto cert = dir / "cert.pem", key = dir / "key.pem", der = dir / "cert.der";
  // Makes a one-day self-signed P-256 certificate with openssl. It also writes a DER copy, whose
  // bytes give the pin.
  ASSERT_EQ(std::system(("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=hub "
                         "-days 1 -keyout " +
                         key.string() + " -out " + cert.string() +
                         " >/dev/null 2>&1 && "
                         "openssl x509 -in " +
                         cert.string() + " -outform DER -out " + der.string())
                            .c_str()),
            0);
  std::ifstream in(der, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // The pin is the fingerprint of the DER certificate bytes.
  auto fingerprint = DovelCrypto::certFingerprint(bytesOf(bytes));

  TestSocketServer server(
      [](TestConnection& connection) {
        authenticate(connection);
        connection.sendText(R"({"type":"macReady","ready":true})");
      },
      std::pair{cert, key});
  std::vector<ControlMessage> messages;
  auto onMessage = [&](const ControlMessage& message) { messages.push_back(message); };
  (void)clientFor(server, fingerprint, "https").connectAndListen(onMessage);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], ControlMessage(control::MacReady{true}));

  // A pin that differs from the certificate's fingerprint makes the connection fail as a TLS
  // transport error before any message arrives.
  auto refused = clientFor(server, std::string(64, '0'), "https").connectAndListen(onMessage);
  ASSERT_FALSE(refused);
  ASSERT_TRUE(std::holds_alternative<TransportError>(refused.error()));
  EXPECT_EQ(std::get<TransportError>(refused.error()).kind, TransportErrorKind::tls);
}

}  // namespace
}  // namespace dovel
