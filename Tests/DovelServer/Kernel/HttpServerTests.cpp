#include "DovelServer/Kernel/HttpServer.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "DovelServer/Http/Streaming.hpp"
#include "ServerTestSupport.hpp"

namespace dovel {
namespace {

using test::fetch;
using test::loopback;
using test::makeCertificate;
using test::RunningServer;
using test::TestConnection;
using test::testRouter;
using test::upgradeRequest;

bool portAcceptsConnections(std::uint16_t port) { return TestConnection::open(port) != nullptr; }

class HttpServerTest : public ::testing::Test {
 protected:
  HttpServerTest() : server_({{loopback(), testRouter()}}), port_(server_.ports.at(0)) {}
  RunningServer server_;
  std::uint16_t port_;
};

TEST_F(HttpServerTest, RoutesAndPercentDecodesParameters) {
  auto response = fetch(port_, "GET", "/echo/a%2Fb/caf%C3%A9?q=x%20y&q=second");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "a/b|café|x y");
  EXPECT_EQ(response->header("Content-Length"), std::to_string(response->body.size()));
}

TEST_F(HttpServerTest, UnknownRoutesGetAnEmpty404) {
  for (const char* target : {"/nothing", "/echo/only-one", "/echo//x", "/upload"}) {
    auto response = fetch(port_, "GET", target);
    ASSERT_TRUE(response) << target;
    EXPECT_EQ(response->status, 404) << target;
    EXPECT_EQ(response->reason, "Not Found");
    EXPECT_EQ(response->body, "");
    EXPECT_EQ(response->header("Content-Length"), "0");
    EXPECT_FALSE(response->header("Content-Type"));
    EXPECT_FALSE(response->header("Server"));
  }
}

TEST_F(HttpServerTest, AnswersWithStandardReasonPhrases) {
  const std::vector<std::pair<int, std::string>> cases = {{200, "OK"},
                                                          {202, "Accepted"},
                                                          {400, "Bad Request"},
                                                          {401, "Unauthorized"},
                                                          {403, "Forbidden"},
                                                          {404, "Not Found"},
                                                          {409, "Conflict"},
                                                          {413, "Content Too Large"},
                                                          {422, "Unprocessable Content"},
                                                          {429, "Too Many Requests"},
                                                          {500, "Internal Server Error"}};
  for (const auto& [code, reason] : cases) {
    auto response = fetch(port_, "GET", "/status/" + std::to_string(code));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, code);
    EXPECT_EQ(response->reason, reason);
    EXPECT_EQ(response->header("Content-Length"), "0");
  }
}

TEST_F(HttpServerTest, CollectsExactlyOneMebibyte) {
  const std::vector<HttpHeader> auth = {{"Authorization", "Bearer secret"}};
  auto exact = fetch(port_, "POST", "/upload", auth, std::string(kRequestBodyLimit, 'a'));
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->status, 200);
  EXPECT_EQ(exact->body, std::to_string(kRequestBodyLimit));

  auto over = fetch(port_, "POST", "/upload", auth, std::string(kRequestBodyLimit + 1, 'a'));
  ASSERT_TRUE(over);
  EXPECT_EQ(over->status, 413);
  EXPECT_EQ(over->reason, "Content Too Large");
  EXPECT_EQ(over->header("Content-Length"), "0");
  EXPECT_EQ(over->body, "");
}

TEST_F(HttpServerTest, CountsChunkedBodiesAgainstTheLimit) {
  auto send = [&](std::size_t size) {
    auto connection = TestConnection::open(port_);
    std::string text =
        "POST /upload HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer secret\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::size_t half = size / 2;
    for (std::size_t part : {half, size - half}) {
      char length[32];
      std::snprintf(length, sizeof length, "%zx\r\n", part);
      text += length + std::string(part, 'b') + "\r\n";
    }
    text += "0\r\n\r\n";
    connection->send(text);
    return connection->readResponse();
  };
  EXPECT_EQ(send(kRequestBodyLimit)->status, 200);
  EXPECT_EQ(send(kRequestBodyLimit + 1)->status, 413);
}

TEST_F(HttpServerTest, RefusesBeforeReadingTheBody) {
  // Only the head is sent: an answer proves the body was never waited for.
  auto refused = TestConnection::open(port_);
  refused->send("POST /upload HTTP/1.1\r\nHost: x\r\nContent-Length: 5000000\r\n\r\n");
  auto response = refused->readResponse();
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 401);
  EXPECT_EQ(response->header("Content-Length"), "0");

  auto tooLarge = TestConnection::open(port_);
  tooLarge->send("POST /upload HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer secret\r\nContent-Length: 1048577\r\n\r\n");
  response = tooLarge->readResponse();
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 413);
}

TEST_F(HttpServerTest, RefusalOfALargeBodyReachesAClientStillSending) {
  auto response =
      fetch(port_, "POST", "/upload", {{"Authorization", "Bearer wrong"}}, std::string(3 * kRequestBodyLimit, 'c'));
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 401);
}

TEST_F(HttpServerTest, KeepsConnectionsAliveAndSurvivesFailingHandlers) {
  auto connection = TestConnection::open(port_);
  connection->send(test::requestText("GET", "/throw"));
  auto failed = connection->readResponse();
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status, 500);
  EXPECT_EQ(failed->reason, "Internal Server Error");
  connection->send(test::requestText("GET", "/echo/1/2"));
  auto next = connection->readResponse();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->body, "1|2|-");
}

TEST_F(HttpServerTest, AnswersAMalformedTargetWith400) {
  auto response = fetch(port_, "GET", "/echo/%zz/x");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 400);
}

// A channel that never sends and ignores what it gets.
class SilentChannel : public WebSocketChannel {
 public:
  std::optional<SharedText> tryNext() override { return std::nullopt; }
  bool isFinished() override { return false; }
  void notifyWhenReady(std::function<void()>) override {}
  void end() override {}
  void received(std::string, bool) override {}
};

// A quiet peer is pinged after the ping interval and, when it stays quiet,
// dropped after twice that.
TEST(HttpServerWebSocket, QuietPeersArePingedThenDropped) {
  Router router;
  router.webSocket("/ws", openGate, [](const HttpRequest&) { return std::make_shared<SilentChannel>(); });
  ServerTimeouts timeouts;
  timeouts.webSocketPing = std::chrono::milliseconds(100);
  RunningServer server({{loopback(), std::move(router)}}, timeouts);
  const auto upgrade = upgradeRequest("/ws");
  auto quiet = TestConnection::open(server.ports.at(0));
  ASSERT_TRUE(quiet);
  quiet->send(upgrade);
  ASSERT_TRUE(quiet->readUntil("\r\n\r\n"));
  EXPECT_TRUE(quiet->readUntil(std::string("\x89\x00", 2)));  // a ping without payload
  EXPECT_TRUE(quiet->closedByPeer());

  // A bad version gets 400 instead of the upgrade.
  auto old = TestConnection::open(server.ports.at(0));
  old->send(upgradeRequest("/ws", "8"));
  auto refused = old->readResponse();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400);
  EXPECT_EQ(refused->header("Sec-WebSocket-Version"), "13");
}

// A channel that sends nothing and finishes once told to, as one whose own
// deadline has passed.
class FinishingChannel : public SilentChannel {
 public:
  explicit FinishingChannel(std::shared_ptr<std::atomic<bool>> finished) : finished_(std::move(finished)) {}
  bool isFinished() override { return *finished_; }

 private:
  std::shared_ptr<std::atomic<bool>> finished_;
};

// A peer that sends empty pings without pause gets at most one pong per
// read, and neither the channel's end nor the closing handshake's time-out
// waits for it to stop.
TEST(HttpServerWebSocket, APingFloodNeitherQueuesPongsNorHoldsOffTheClose) {
  auto finished = std::make_shared<std::atomic<bool>>(false);
  Router router;
  router.webSocket("/ws", openGate,
                   [finished](const HttpRequest&) { return std::make_shared<FinishingChannel>(finished); });
  ServerTimeouts timeouts;
  timeouts.webSocketClose = std::chrono::milliseconds(10);
  RunningServer server({{loopback(), std::move(router)}}, timeouts);
  auto peer = TestConnection::open(server.ports.at(0));
  ASSERT_TRUE(peer);
  peer->send(upgradeRequest("/ws"));
  ASSERT_TRUE(peer->readUntil("\r\n\r\n"));

  std::string pings;
  while (pings.size() + 6 <= 64 * 1024) pings += std::string("\x89\x80\x01\x02\x03\x04", 6);
  constexpr std::size_t kMostBytes = 32 * 1024 * 1024;  // far more than the sockets hold
  std::size_t sent = 0;
  std::thread flood([&] {
    while (sent < kMostBytes && peer->send(pings)) sent += pings.size();
  });
  // The channel ends only once the hub has answered the flood, however late
  // a loaded machine lets it read.
  auto upToFirstPong = peer->readUntil(std::string("\x8a\x00", 2));
  *finished = true;
  auto upToClose = peer->readUntil(std::string("\x88\x02\x03\xe8", 4));  // close, 1000
  const bool closed = peer->closedByPeer();
  flood.join();
  ASSERT_TRUE(upToFirstPong);
  ASSERT_TRUE(upToClose);
  upToClose->insert(0, *upToFirstPong);
  EXPECT_TRUE(closed);
  EXPECT_LT(sent, kMostBytes);  // cut off while still sending
  std::size_t pongs = 0;
  for (auto at = upToClose->find("\x8a\x00"); at != std::string::npos; at = upToClose->find("\x8a\x00", at + 2))
    ++pongs;
  EXPECT_GE(pongs, 1u);
  EXPECT_LT(pongs * 100, sent / 6) << pongs << " pongs";
}

// A channel like one still waiting to be authenticated: it finishes at its
// deadline and wants the connection closed a grace later; meanwhile it
// sends large texts, so that a peer that does not read holds up a write.
class DeadlineChannel : public WebSocketChannel {
 public:
  using Clock = std::chrono::steady_clock;
  DeadlineChannel(Clock::duration deadline, Clock::duration grace)
      : finishAt_(Clock::now() + deadline), closeAt_(finishAt_ + grace) {}
  std::optional<SharedText> tryNext() override {
    if (Clock::now() >= finishAt_) return std::nullopt;
    return std::make_shared<const std::string>(std::string(16'000, 'x'));
  }
  bool isFinished() override { return Clock::now() >= finishAt_; }
  void notifyWhenReady(std::function<void()> ready) override { ready(); }
  void end() override {}
  void received(std::string, bool) override {}
  std::optional<Clock::time_point> wakeAt() override { return finishAt_; }
  std::optional<Clock::time_point> closeBy() override { return closeAt_; }

 private:
  Clock::time_point finishAt_;
  Clock::time_point closeAt_;
};

// A peer that floods pings, whether it reads what comes back or not, is
// gone by the moment its channel names: neither a write it holds up (30 s
// here) nor the closing handshake (15 s) keeps it longer.
TEST(HttpServerWebSocket, AChannelsCloseByHoldsWhateverThePeerSendsOrReads) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kDeadline = std::chrono::milliseconds(300);
  constexpr auto kGrace = std::chrono::milliseconds(300);
  Router router;
  router.webSocket("/ws", openGate,
                   [&](const HttpRequest&) { return std::make_shared<DeadlineChannel>(kDeadline, kGrace); });
  RunningServer server({{loopback(), std::move(router)}});
  std::string pings;
  while (pings.size() + 6 <= 64 * 1024) pings += std::string("\x89\x80\x01\x02\x03\x04", 6);
  for (const bool reads : {true, false}) {
    SCOPED_TRACE(reads ? "reading peer" : "peer that does not read");
    auto peer = TestConnection::open(server.ports.at(0));
    ASSERT_TRUE(peer);
    peer->send(upgradeRequest("/ws"));
    ASSERT_TRUE(peer->readUntil("\r\n\r\n"));
    const auto opened = Clock::now();
    const auto giveUp = opened + std::chrono::seconds(10);
    std::thread reader([&] {
      while (reads && Clock::now() < giveUp && peer->readBytes(4'096)) {
      }
    });
    while (Clock::now() < giveUp && peer->send(pings)) {
    }
    const auto gone = Clock::now() - opened;
    reader.join();
    // Room for a busy machine, well short of either time-out it must not wait for.
    EXPECT_LT(gone, kDeadline + kGrace + std::chrono::seconds(6));
  }
}

// One address that opens as many connections as it may, or as the whole
// listener may: the next is closed at once, the other listener still
// answers, and a freed place is taken up again.
TEST(HttpServerLimits, ConnectionsAreCappedOnTheirListenerOnly) {
  auto perAddress = loopback();
  perAddress.maxConnectionsPerAddress = 3;
  auto total = loopback();
  total.maxConnections = 3;
  total.maxConnectionsPerAddress = 128;
  for (const auto& capped : {perAddress, total}) {
    SCOPED_TRACE(capped.maxConnections ? "total" : "per address");
    RunningServer server({{capped, testRouter()}, {loopback(), testRouter()}});
    const auto cappedPort = server.ports.at(0);
    const auto otherPort = server.ports.at(1);
    std::vector<std::unique_ptr<TestConnection>> held;
    for (int i = 0; i < 3; ++i) {
      held.push_back(TestConnection::open(cappedPort));
      ASSERT_TRUE(held.back());
      ASSERT_TRUE(held.back()->send(test::requestText("GET", "/echo/a/b")));
      auto answer = held.back()->readResponse();
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->status, 200);
    }
    auto refused = TestConnection::open(cappedPort);
    ASSERT_TRUE(refused);  // the system accepts it; the server then closes it unanswered
    refused->send(test::requestText("GET", "/echo/a/b"));
    EXPECT_FALSE(refused->readResponse());
    auto other = fetch(otherPort, "GET", "/echo/a/b");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 200);

    // The place is freed when the server sees the connection end.
    held.pop_back();
    bool servedAgain = false;
    for (int attempt = 0; attempt < 500 && !servedAgain; ++attempt) {
      auto again = fetch(cappedPort, "GET", "/echo/a/b");
      servedAgain = again && again->status == 200;
      if (!servedAgain) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(servedAgain);
  }
}

TEST(HttpServerLifecycle, StopFreesThePort) {
  RunningServer server({{loopback(), testRouter()}});
  const auto port = server.ports.at(0);
  auto idle = TestConnection::open(port);  // an idle kept-alive connection must not hold the stop
  ASSERT_TRUE(portAcceptsConnections(port));
  EXPECT_FALSE(server.stop());
  EXPECT_FALSE(portAcceptsConnections(port));
  EXPECT_TRUE(idle->closedByPeer());
}

TEST(HttpServerLifecycle, ABusyPortFailsRunAndLeavesNothingOpen) {
  RunningServer occupant({{loopback(), testRouter()}});
  const auto busy = occupant.ports.at(0);

  // Find a free port for the first listener, then let the second collide.
  int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  const std::uint16_t free = ntohs(address.sin_port);
  ::close(probe);

  ServerOptions options;
  options.stopOnSignals = false;
  HttpServer server(options);
  server.addListener(loopback(free), testRouter());
  server.addListener(loopback(busy), testRouter());
  bool listening = false;
  auto error = server.run([&](const auto&) { listening = true; });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind, ServerErrorKind::bind);
  EXPECT_EQ(error->port, busy);
  EXPECT_EQ(error->cause, std::errc::address_in_use);
  EXPECT_FALSE(listening);
  EXPECT_FALSE(portAcceptsConnections(free));
}

// What kept a listener from its port travels with the failure, for the
// application to say it.
TEST(HttpServerLifecycle, AnAddressNotOnThisMachineFailsRunSayingSo) {
  ServerOptions options;
  options.stopOnSignals = false;
  HttpServer server(options);
  auto listener = loopback();
  listener.host = "192.0.2.1";  // a documentation address, on no machine
  server.addListener(listener, testRouter());
  auto error = server.run([](const auto&) {});
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind, ServerErrorKind::bind);
  EXPECT_EQ(error->cause, std::errc::address_not_available) << error->message;
}

TEST(HttpServerLifecycle, StopBeforeRunMakesRunReturnAtOnce) {
  ServerOptions options;
  options.stopOnSignals = false;
  HttpServer server(options);
  server.addListener(loopback(), testRouter());
  server.stop();
  EXPECT_FALSE(server.run());
}

// A chunked upload whose framing never ends: a chunk's size line that goes
// on (extensions) or a trailer that does. `endless` bytes of it are sent.
std::string endlessChunkFraming(bool trailer, std::size_t endless) {
  std::string text =
      "POST /upload HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer secret\r\nTransfer-Encoding: chunked\r\n\r\n";
  text += trailer ? "5\r\nhello\r\n0\r\nX-Trailer: " : "5;name=";
  return text + std::string(endless, 'e');
}

// Once a head and a body's worth of framing are in, the peer is refused and
// the connection closes, however long it keeps sending (the buffer once
// grew with it until the request deadline).
TEST(HttpServerLimits, EndlessChunkFramingIsRefusedAndClosed) {
  ServerTimeouts timeouts;
  timeouts.request = std::chrono::seconds(3);  // bounds only the failing case
  auto tls = loopback();
  auto leaf = makeCertificate("leaf");
  tls.tls = TLSPem{leaf.certificatePEM, leaf.privateKeyPEM};
  RunningServer server({{loopback(), testRouter()}, {tls, testRouter()}}, timeouts);
  for (const bool overTLS : {false, true}) {
    for (const bool trailer : {false, true}) {
      SCOPED_TRACE(std::string(overTLS ? "TLS, " : "plain, ") + (trailer ? "trailer" : "chunk extension"));
      auto connection = TestConnection::open(server.ports.at(overTLS ? 1 : 0), overTLS);
      ASSERT_TRUE(connection);
      connection->send(endlessChunkFraming(trailer, 256 * 1024));
      auto response = connection->readResponse();
      ASSERT_TRUE(response);
      EXPECT_EQ(response->status, 400);
      EXPECT_TRUE(connection->closedByPeer());
    }
  }
}

// Extensions and trailers of a sensible size are read past.
TEST_F(HttpServerTest, ReadsChunkExtensionsAndTrailers) {
  auto connection = TestConnection::open(port_);
  const std::string extension = ";name=" + std::string(1000, 'v') + ";flag";
  connection->send(
      "POST /upload HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer secret\r\nTransfer-Encoding: chunked\r\n\r\n"
      "5" +
      extension + "\r\nhello\r\n3;x=\"y\"\r\nabc\r\n0" + extension + "\r\nX-Trailer: " + std::string(4000, 't') +
      "\r\nX-Other: 1\r\n\r\n");
  auto response = connection->readResponse();
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "8");
  connection->send(test::requestText("GET", "/echo/1/2"));
  auto next = connection->readResponse();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->body, "1|2|-");
}

}  // namespace
}  // namespace dovel
