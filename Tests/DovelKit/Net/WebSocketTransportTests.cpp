#include "DovelKit/Net/WebSocketTransport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "DovelKit/Crypto/DovelCrypto.hpp"
#include "support/ClientSockets.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/TestSocketServer.hpp"

namespace dovel {
namespace {

using namespace std::chrono_literals;
using test::TestConnection;
using test::TestSocketServer;

// A self-signed certificate for a wss test server, and its pin.
struct TestCertificate {
  test::TemporaryFolder dir{"dovel-ws-cert"};
  std::filesystem::path cert = dir.path() / "cert.pem", key = dir.path() / "key.pem";
  std::string fingerprint;

  TestCertificate() {
    const auto der = dir.path() / "cert.der";
    EXPECT_EQ(std::system(("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=hub "
                           "-days 1 -keyout " +
                           key.string() + " -out " + cert.string() + " >/dev/null 2>&1 && openssl x509 -in " +
                           cert.string() + " -outform DER -out " + der.string())
                              .c_str()),
              0);
    std::ifstream in(der, std::ios::binary);
    std::string derBytes((std::istreambuf_iterator<char>(in)), {});
    fingerprint = DovelCrypto::certFingerprint(bytesOf(derBytes));
  }
};

// A peer sends one frame that breaks the protocol (reserved opcode 3), then
// holds the connection: it reads nothing, answers no close and never ends
// TCP or TLS. The client must still let go, within its close time-out.
TEST(WebSocketConnection, APeerThatBreaksTheProtocolAndThenHoldsOnIsLetGo) {
  TestCertificate certificate;
  const auto& cert = certificate.cert;
  const auto& key = certificate.key;
  const auto& fingerprint = certificate.fingerprint;

  for (const bool secure : {false, true}) {
    SCOPED_TRACE(secure ? "TLS" : "plain TCP");
    std::promise<void> release;
    auto released = release.get_future().share();
    std::optional<std::pair<std::filesystem::path, std::filesystem::path>> tlsFiles;
    if (secure) tlsFiles = std::pair{cert, key};
    TestSocketServer server(
        [released](TestConnection& connection) {
          if (!connection.acceptWebSocket()) return;
          connection.write(std::string("\x83\x00", 2));
          released.wait_for(60s);  // bounded, so that a failing test still ends
        },
        tlsFiles);
    WebSocketOptions options;
    options.closeTimeout = 100ms;
    if (secure) options.pinning = PinnedCertDelegate(fingerprint);
    auto connection = WebSocketConnection::open(server.baseURL(secure ? "wss" : "ws"), std::move(options));
    if (!connection) {
      release.set_value();
      FAIL() << connection.error().description;
    }
    auto received = std::async(std::launch::async, [&] { return (*connection)->receive(); });
    const bool ended = received.wait_for(20s) == std::future_status::ready;
    release.set_value();
    EXPECT_TRUE(ended);
    EXPECT_FALSE(received.get());
  }
}

// A keep-alive ping that comes while the link is still opening (a relay
// slow to answer the upgrade) has nothing to ping: it neither fails nor
// ends the link, which then opens and carries messages.
TEST(WebSocketConnection, APingWhileTheLinkOpensLeavesItStanding) {
  std::promise<void> release;
  auto released = release.get_future().share();
  TestSocketServer server([released](TestConnection& connection) {
    released.wait_for(60s);  // holds the upgrade until the ping is done
    if (!connection.acceptWebSocket()) return;
    connection.sendText("hello");
    connection.receive();
  });
  auto connection = WebSocketConnection::start(server.baseURL("ws"), WebSocketOptions{});
  EXPECT_TRUE(connection->ping(20s));
  release.set_value();
  auto message = connection->receive();
  ASSERT_TRUE(message) << message.error().description;
  EXPECT_EQ(message->data, "hello");
  connection->close(1000);
}

// Every client connection (the relay uplink, the device's control channel,
// the hub's bridge to its own listener) sends each message as soon as it
// is written: under Nagle's algorithm a short answer's frames after the
// first would each wait for the peer's delayed ACK, 40 ms on Linux.
TEST(WebSocketConnection, MessagesLeaveWithoutWaitingForThePeersAck) {
  TestCertificate certificate;
  for (const bool secure : {false, true}) {
    SCOPED_TRACE(secure ? "TLS" : "plain TCP");
    std::promise<void> release;
    auto released = release.get_future().share();
    std::optional<std::pair<std::filesystem::path, std::filesystem::path>> tlsFiles;
    if (secure) tlsFiles = std::pair{certificate.cert, certificate.key};
    TestSocketServer server(
        [released](TestConnection& connection) {
          if (connection.acceptWebSocket()) released.wait_for(60s);
        },
        tlsFiles);
    WebSocketOptions options;
    if (secure) options.pinning = PinnedCertDelegate(certificate.fingerprint);
    auto connection = WebSocketConnection::open(server.baseURL(secure ? "wss" : "ws"), std::move(options));
    ASSERT_TRUE(connection) << connection.error().description;
    const auto sockets = test::socketsConnectedTo(server.port());
    EXPECT_EQ(sockets.size(), 1u);
    for (int fd : sockets) EXPECT_TRUE(test::sendsAtOnce(fd));
    release.set_value();
  }
}

// Messages sent together (a short relayed answer's frames) reach the peer
// in one piece, as one write would.
TEST(WebSocketConnection, MessagesSentTogetherArriveTogether) {
  std::promise<std::string> firstRead;
  TestSocketServer server([&firstRead](TestConnection& connection) {
    if (!connection.acceptWebSocket()) return;
    firstRead.set_value(connection.readSome());
    connection.readSome();  // until the client goes
  });
  auto connection = WebSocketConnection::open(server.baseURL("ws"), WebSocketOptions{});
  ASSERT_TRUE(connection) << connection.error().description;
  const std::vector<std::string> texts{std::string(300, 'a'), std::string(900, 'b'), "c", std::string(40, 'd')};
  std::vector<WebSocketMessage> batch;
  for (const auto& text : texts) batch.push_back({false, text});
  ASSERT_TRUE((*connection)->sendAll(std::move(batch)));
  auto arrived = firstRead.get_future();
  ASSERT_EQ(arrived.wait_for(20s), std::future_status::ready);
  // Each message: its header (2 bytes, 4 past 125), the mask, the text.
  std::size_t whole = 0;
  for (const auto& text : texts) whole += (text.size() > 125 ? 4 : 2) + 4 + text.size();
  EXPECT_EQ(arrived.get().size(), whole);
  (*connection)->close(1000);
}

// What crossed when senders sent batches of a short frame and a piece.
struct Crossing {
  bool whole = false;  // every message arrived within the deadline
  bool sent = true;    // every sender's batches were written
  std::size_t bytes = 0;
};
constexpr std::string_view kShortFrame = R"({"t":"chunk"})";

// Each of `senders` threads sends `batches` batches of a short frame and a
// piece of `pieceBytes` on one connection, plain or over TLS, to a peer that
// reads every message; 20 s is wide room for what takes well under one.
Crossing sendBatches(int senders, int batches, std::size_t pieceBytes, const TestCertificate* tls) {
  std::promise<std::size_t> arrived;
  std::optional<std::pair<std::filesystem::path, std::filesystem::path>> tlsFiles;
  if (tls) tlsFiles = std::pair{tls->cert, tls->key};
  TestSocketServer server(
      [&arrived, messages = senders * batches * 2](TestConnection& connection) {
        if (!connection.acceptWebSocket()) return;
        std::size_t bytes = 0;
        for (int n = 0; n < messages; ++n) {
          auto message = connection.receive();
          if (!message) break;
          bytes += message->data.size();
        }
        arrived.set_value(bytes);
        connection.receive();  // until the client goes
      },
      tlsFiles);
  WebSocketOptions options;
  if (tls) options.pinning = PinnedCertDelegate(tls->fingerprint);
  auto connection = WebSocketConnection::open(server.baseURL(tls ? "wss" : "ws"), std::move(options));
  EXPECT_TRUE(connection) << connection.error().description;
  if (!connection) return {false, false, 0};
  std::vector<std::future<bool>> sent;
  for (int sender = 0; sender < senders; ++sender) {
    sent.push_back(std::async(std::launch::async, [&connection, batches, pieceBytes] {
      for (int n = 0; n < batches; ++n) {
        std::vector<WebSocketMessage> batch{{false, std::string(kShortFrame)}, {false, std::string(pieceBytes, 'p')}};
        if (!(*connection)->sendAll(std::move(batch))) return false;
      }
      return true;
    }));
  }
  auto crossed = arrived.get_future();
  Crossing crossing;
  crossing.whole = crossed.wait_for(20s) == std::future_status::ready;
  (*connection)->close(1000);
  for (auto& one : sent) crossing.sent = one.get() && crossing.sent;
  if (crossing.whole) crossing.bytes = crossed.get();
  return crossing;
}

// Senders side by side (a relayed answer each) send batches of a short
// frame and a 16 KiB piece, below a loopback segment: one sender's batch is
// held together only to its end, so the others' batches behind it never
// wait on the kernel's hold timer (200 ms a segment), and 8 MiB cross in
// well under a second. Held from batch to batch, they would take a minute.
TEST(WebSocketConnection, SendersSideBySideCrossAtTheLinksSpeed) {
  constexpr int senders = 4;
  constexpr int batches = 128;
  constexpr std::size_t pieceBytes = 16 * 1024;
  const auto crossing = sendBatches(senders, batches, pieceBytes, nullptr);
  EXPECT_TRUE(crossing.whole) << "the senders' batches crawled";
  EXPECT_TRUE(crossing.sent);
  if (crossing.whole) {
    EXPECT_EQ(crossing.bytes, senders * batches * (pieceBytes + kShortFrame.size()));
  }
}

// A batch of a short frame and a piece larger than a segment (a relayed
// answer's head and its first 64 KiB): the bytes held back for the batch
// count against the room the socket has, and must not wait for that room
// themselves, or each batch would leave only on the kernel's hold timer
// (200 ms) and 128 of them would take most of a minute.
TEST(WebSocketConnection, ABatchLargerThanTheRoomLeavesAtOnce) {
  constexpr int batches = 128;
  constexpr std::size_t pieceBytes = 87 * 1024;
  TestCertificate certificate;
  for (const bool secure : {false, true}) {
    SCOPED_TRACE(secure ? "TLS" : "plain TCP");
    const auto crossing = sendBatches(1, batches, pieceBytes, secure ? &certificate : nullptr);
    EXPECT_TRUE(crossing.whole) << "each batch waited on the hold timer";
    EXPECT_TRUE(crossing.sent);
    if (crossing.whole) {
      EXPECT_EQ(crossing.bytes, batches * (pieceBytes + kShortFrame.size()));
    }
  }
}

// While nothing can be written (here: the link is still opening), each
// queued message counts with what holding it costs, not its bytes alone: a
// flood of tiny messages meets the queue's bound as soon as their memory
// would, and breaks the connection off. One message of most of the bound
// is queued, and crosses once the link opens.
TEST(WebSocketConnection, TheSendQueueCountsWhatEachMessageCosts) {
  constexpr std::size_t bound = 64 * 1024;
  std::promise<void> release;
  auto released = release.get_future().share();
  std::promise<std::string> received;
  std::atomic<bool> told = false;
  TestSocketServer server([released, &received, &told](TestConnection& connection) {
    released.wait_for(60s);  // holds the upgrade
    if (!connection.acceptWebSocket()) return;
    auto message = connection.receive();
    if (message && message->data.size() > 1024 && !told.exchange(true)) received.set_value(message->data);
  });
  WebSocketOptions options;
  options.maxQueuedBytes = bound;

  // 1,000 messages of 27 bytes: 27 kB of text, many times that to hold.
  auto flooded = WebSocketConnection::start(server.baseURL("ws"), options);
  for (int n = 0; n < 1000; ++n) flooded->post({false, R"({"t":"close","id":)" + std::to_string(100000 + n) + "}"});
  auto after = std::async(std::launch::async, [&] { return flooded->send({false, "one more"}); });
  const bool refused = after.wait_for(20s) == std::future_status::ready;
  EXPECT_TRUE(refused) << "a flood of tiny messages stayed queued";
  if (refused) {
    auto outcome = after.get();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().kind, TransportErrorKind::timedOut);
  }

  const std::string large(bound - 1024, 'x');
  auto honest = WebSocketConnection::start(server.baseURL("ws"), options);
  honest->post({false, large});
  release.set_value();
  auto crossed = received.get_future();
  ASSERT_EQ(crossed.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(crossed.get(), large);
  if (!refused) after.wait();
}

// The honest stream beside the read-ahead's bound: messages of every size,
// empty ones among them, sent faster than a reader that held back takes
// them, are all read, whole and in order, as reading pauses at the bound
// and goes on.
TEST(WebSocketConnection, SmallAndLargeMessagesAreAllReadInOrder) {
  constexpr int count = 20'000;
  constexpr int sentBeforeReading = 500;
  const auto text = [](int n) {
    constexpr std::size_t small[] = {0, 1, 0, 100};
    const std::size_t size = n % 997 == 996 ? 300 * 1024 : small[n % 4];
    return std::string(size, static_cast<char>('a' + n % 26));
  };
  std::promise<void> sentSome;
  TestSocketServer server([&](TestConnection& connection) {
    if (!connection.acceptWebSocket()) return;
    for (int n = 0; n < count; ++n) {
      if (!connection.sendText(text(n))) return;
      if (n + 1 == sentBeforeReading) sentSome.set_value();
    }
    connection.receive();  // until the client goes
  });
  auto connection = WebSocketConnection::open(server.baseURL("ws"), WebSocketOptions{});
  ASSERT_TRUE(connection) << connection.error().description;
  auto first = (*connection)->receive();
  ASSERT_TRUE(first) << first.error().description;
  EXPECT_EQ(first->data, text(0));
  // Read ahead to the bound meanwhile: the reader holds back.
  ASSERT_EQ(sentSome.get_future().wait_for(20s), std::future_status::ready);
  for (int n = 1; n < count; ++n) {
    auto message = (*connection)->receive();
    ASSERT_TRUE(message) << n << ": " << message.error().description;
    ASSERT_EQ(message->data, text(n)) << n;
  }
  (*connection)->close(1000);
}

// Connections that share one set of TLS settings are judged by them, pin and
// all, whatever pin their own options carry: one context serves them all.
TEST(WebSocketConnection, ConnectionsSharingTLSSettingsAreJudgedByThem) {
  TestCertificate certificate;
  TestSocketServer server(
      [](TestConnection& connection) {
        if (!connection.acceptWebSocket()) return;
        connection.sendText("hello");
        connection.receive();
      },
      std::pair{certificate.cert, certificate.key});
  const auto opens = [&](const std::shared_ptr<const TLSClientContext>& shared, const std::string& ownPin) {
    WebSocketOptions options;
    options.pinning = PinnedCertDelegate(ownPin);
    options.tls = shared;
    auto connection = WebSocketConnection::open(server.baseURL("wss"), std::move(options));
    if (!connection) return false;
    auto message = (*connection)->receive();
    (*connection)->close(1000);
    return message && message->data == "hello";
  };
  const auto pinned = std::make_shared<const TLSClientContext>(PinnedCertDelegate(certificate.fingerprint));
  EXPECT_TRUE(opens(pinned, "not the pin"));
  EXPECT_TRUE(opens(pinned, "not the pin either"));
  const auto wrong = std::make_shared<const TLSClientContext>(PinnedCertDelegate(std::string(64, '0')));
  EXPECT_FALSE(opens(wrong, certificate.fingerprint));
}

}  // namespace
}  // namespace dovel
