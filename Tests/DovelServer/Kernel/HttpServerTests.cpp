#include "DovelServer/Kernel/HttpServer.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "support/TemporaryFolder.hpp"
#include "support/TestHttpClient.hpp"

namespace dovel {
namespace {

using test::fetch;
using test::TestConnection;

const std::string kToken = "secret";

std::optional<HttpResponse> tokenGate(const HttpRequest& request) {
  if (request.header("Authorization") == "Bearer " + kToken) return std::nullopt;
  return HttpResponse::status(401);
}

Router testRouter() {
  Router router;
  router.get("/echo/:id/:name", openGate, [](const HttpRequest& r) {
    return HttpResponse::bytes("text/plain",
                               *r.pathParam("id") + "|" + *r.pathParam("name") + "|" + r.queryItem("q").value_or("-"));
  });
  router.get("/status/:code", openGate,
             [](const HttpRequest& r) { return HttpResponse::status(std::stoi(*r.pathParam("code"))); });
  router.post("/upload", tokenGate,
              [](const HttpRequest& r) { return HttpResponse::bytes("text/plain", std::to_string(r.body.size())); });
  router.get("/throw", openGate, [](const HttpRequest&) -> HttpResponse { throw std::runtime_error("boom"); });
  return router;
}

bool portAcceptsConnections(std::uint16_t port) { return TestConnection::open(port) != nullptr; }

// Runs a server on its own thread for the length of a test.
class RunningServer {
 public:
  explicit RunningServer(std::vector<std::pair<ListenerSettings, Router>> listeners, ServerTimeouts timeouts = {},
                         std::size_t tlsHandshakesAtOnce = ServerOptions{}.tlsHandshakesAtOnce) {
    ServerOptions options;
    options.timeouts = timeouts;
    options.tlsHandshakesAtOnce = tlsHandshakesAtOnce;
    options.stopOnSignals = false;
    options.timeouts.shutdownGrace = std::chrono::milliseconds(500);
    options.timeouts.linger = std::chrono::milliseconds(200);
    server_ = std::make_unique<HttpServer>(options);
    for (auto& [settings, router] : listeners) {
      if (auto error = server_->addListener(settings, std::move(router))) addError = error;
    }
    std::promise<std::vector<std::uint16_t>> ready;
    auto portsFuture = ready.get_future();
    thread_ = std::thread([this, &ready] {
      bool told = false;
      result_ = server_->run([&](const std::vector<std::uint16_t>& bound) {
        told = true;
        ready.set_value(bound);
      });
      if (!told) ready.set_value({});
    });
    ports = portsFuture.get();
  }
  ~RunningServer() { stop(); }

  std::optional<ServerError> stop() {
    if (thread_.joinable()) {
      server_->stop();
      thread_.join();
    }
    return result_;
  }

  std::vector<std::uint16_t> ports;
  std::optional<ServerError> addError;

 private:
  std::unique_ptr<HttpServer> server_;
  std::thread thread_;
  std::optional<ServerError> result_;
};

ListenerSettings loopback(std::uint16_t port = 0) {
  ListenerSettings settings;
  settings.host = "127.0.0.1";
  settings.port = port;
  return settings;
}

// A WebSocket upgrade request for `path` (the protocol's own sample key).
std::string upgradeRequest(const std::string& path, const std::string& version = "13") {
  return test::requestText("GET", path,
                           {{"Upgrade", "websocket"},
                            {"Connection", "Upgrade"},
                            {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="},
                            {"Sec-WebSocket-Version", version}});
}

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
    EXPECT_LT(gone, kDeadline + kGrace + std::chrono::seconds(2));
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
  EXPECT_FALSE(listening);
  EXPECT_FALSE(portAcceptsConnections(free));
}

TEST(HttpServerLifecycle, StopBeforeRunMakesRunReturnAtOnce) {
  ServerOptions options;
  options.stopOnSignals = false;
  HttpServer server(options);
  server.addListener(loopback(), testRouter());
  server.stop();
  EXPECT_FALSE(server.run());
}

// A self-signed certificate and key made by the openssl tool.
struct TestCertificate {
  std::string certificatePEM;
  std::string privateKeyPEM;
};

std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TestCertificate makeCertificate(const std::string& name) {
  test::TemporaryFolder temporary("dovel-tls");
  const auto& folder = temporary.path();
  auto command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=" + name +
                 " -keyout " + (folder / "key.pem").string() + " -out " + (folder / "cert.pem").string() +
                 " 2>/dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0);
  return TestCertificate{readText(folder / "cert.pem"), readText(folder / "key.pem")};
}

// A loopback listener serving TLS with a fresh certificate.
ListenerSettings loopbackTLS() {
  auto leaf = makeCertificate("leaf");
  auto listener = loopback();
  listener.tls = TLSPem{leaf.certificatePEM, leaf.privateKeyPEM};
  return listener;
}

TEST(HttpServerTLS, ServesTLSAndPresentsTheChainInOrder) {
  auto leaf = makeCertificate("leaf");
  auto second = makeCertificate("second");
  auto settings = loopback();
  settings.tls = TLSPem{leaf.certificatePEM + second.certificatePEM, leaf.privateKeyPEM};
  RunningServer server({{settings, testRouter()}});
  ASSERT_FALSE(server.addError);
  const auto port = server.ports.at(0);

  auto connection = TestConnection::open(port, true);
  ASSERT_TRUE(connection);
  auto chain = connection->peerCertificates();
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(chain[0], leaf.certificatePEM);
  EXPECT_EQ(chain[1], second.certificatePEM);
  connection->send(test::requestText("GET", "/echo/a/b"));
  auto response = connection->readResponse();
  ASSERT_TRUE(response);
  EXPECT_EQ(response->body, "a|b|-");

  // A plain request on the TLS port gets no HTTP answer.
  EXPECT_FALSE(fetch(port, "GET", "/echo/a/b"));
}

TEST(HttpServerTLS, RefusesAnUnreadableKeyBeforeBinding) {
  auto leaf = makeCertificate("leaf");
  auto other = makeCertificate("other");
  for (const auto& key : {std::string("not a key"), other.privateKeyPEM}) {
    HttpServer server;
    auto settings = loopback();
    settings.tls = TLSPem{leaf.certificatePEM, key};
    auto error = server.addListener(settings, testRouter());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, ServerErrorKind::tls);
  }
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

// The suite a client speaking only `version` and offering only `ciphers`
// (OpenSSL's own list when null) agrees on; nothing when refused.
std::optional<std::string> negotiatedSuite(std::uint16_t port, int version, const char* ciphers) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::optional<std::string> suite;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_min_proto_version(context, version);
    SSL_CTX_set_max_proto_version(context, version);
    if (ciphers) {
      EXPECT_EQ(SSL_CTX_set_cipher_list(context, ciphers), 1) << ciphers;
    }
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, fd);
    if (SSL_connect(ssl) == 1) suite = SSL_get_cipher_name(ssl);
    SSL_free(ssl);
    SSL_CTX_free(context);
  }
  ::close(fd);
  return suite;
}

// TLS 1.2 is spoken with ECDHE and an AEAD cipher only (scanners flag CBC
// suites as obsolete); TLS 1.3 stays, older versions are refused.
TEST(HttpServerTLS, OffersOnlyAEADSuitesOnTLS12) {
  RunningServer server({{loopbackTLS(), testRouter()}});
  const auto port = server.ports.at(0);
  for (const std::string cbc :
       {"ECDHE-ECDSA-AES128-SHA", "ECDHE-ECDSA-AES256-SHA", "ECDHE-ECDSA-AES128-SHA256", "ECDHE-ECDSA-AES256-SHA384"}) {
    EXPECT_FALSE(negotiatedSuite(port, TLS1_2_VERSION, (cbc + ":@SECLEVEL=0").c_str())) << cbc;
  }
  for (const std::string aead :
       {"ECDHE-ECDSA-AES128-GCM-SHA256", "ECDHE-ECDSA-AES256-GCM-SHA384", "ECDHE-ECDSA-CHACHA20-POLY1305"}) {
    EXPECT_EQ(negotiatedSuite(port, TLS1_2_VERSION, aead.c_str()), aead);
  }
  EXPECT_EQ(negotiatedSuite(port, TLS1_2_VERSION, nullptr), "ECDHE-ECDSA-AES256-GCM-SHA384");
  EXPECT_TRUE(negotiatedSuite(port, TLS1_3_VERSION, nullptr));
  EXPECT_FALSE(negotiatedSuite(port, TLS1_1_VERSION, "DEFAULT:@SECLEVEL=0"));
}

// Bytes that tell where in an answer they stand, so a lost or repeated
// record shows.
std::string patterned(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
  return text;
}

// Sends back every message it gets.
class EchoChannel : public WebSocketChannel {
 public:
  std::optional<SharedText> tryNext() override {
    if (waiting_.empty()) return std::nullopt;
    auto next = std::make_shared<const std::string>(std::move(waiting_.front()));
    waiting_.pop_front();
    return next;
  }
  bool isFinished() override { return false; }
  void notifyWhenReady(std::function<void()>) override {}
  void end() override {}
  void received(std::string message, bool) override { waiting_.push_back(std::move(message)); }

 private:
  std::deque<std::string> waiting_;  // the connection's loop only
};

class HttpServerTLSTraffic : public ::testing::Test {
 protected:
  static Router router() {
    auto routes = testRouter();
    routes.get("/large/:size", openGate, [](const HttpRequest& r) {
      return HttpResponse::bytes("text/plain", patterned(std::stoul(*r.pathParam("size"))));
    });
    routes.get("/shared/:size", openGate, [](const HttpRequest& r) {
      return HttpResponse::sharedBytes(
          "text/plain", std::make_shared<const std::string>(patterned(std::stoul(*r.pathParam("size")))));
    });
    routes.webSocket("/echo", openGate, [](const HttpRequest&) { return std::make_shared<EchoChannel>(); });
    return routes;
  }
  HttpServerTLSTraffic() : server_({{loopbackTLS(), router()}}), port_(server_.ports.at(0)) {}

  RunningServer server_;
  std::uint16_t port_;
};

// Requests sent together, an answer far larger than the socket takes at once
// and a body over many records all arrive whole, on one connection.
TEST_F(HttpServerTLSTraffic, CarriesPipelinedRequestsLargeAnswersAndLongBodies) {
  auto connection = TestConnection::open(port_, true);
  ASSERT_TRUE(connection);
  connection->send(test::requestText("GET", "/echo/a/b") + test::requestText("GET", "/echo/c/d?q=e"));
  for (const auto* expected : {"a|b|-", "c|d|e"}) {
    auto response = connection->readResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, expected);
  }

  // Owned and shared bodies alike; the shared one lives only as long as the answer holds it.
  for (const auto* route : {"/large/", "/shared/"}) {
    for (std::size_t size : {std::size_t{0}, std::size_t{16 * 1024 - 1}, std::size_t{8 * 1024 * 1024 + 3}}) {
      connection->send(test::requestText("GET", route + std::to_string(size)));
      auto response = connection->readResponse();
      ASSERT_TRUE(response) << route << size;
      EXPECT_EQ(response->header("Content-Length"), std::to_string(size)) << route << size;
      EXPECT_TRUE(response->body == patterned(size)) << route << size;
    }
  }

  const auto body = patterned(1024 * 1024);
  connection->send(test::requestText("POST", "/upload", {{"Authorization", "Bearer " + kToken}}, body));
  auto uploaded = connection->readResponse();
  ASSERT_TRUE(uploaded);
  EXPECT_EQ(uploaded->body, std::to_string(body.size()));
}

// A frame that came right behind the upgrade, in a record of its own that
// arrived with it, is not left waiting for more.
TEST_F(HttpServerTLSTraffic, ReadsAWebSocketFrameSentWithItsUpgrade) {
  auto connection = TestConnection::open(port_, true);
  ASSERT_TRUE(connection);
  const std::string maskedHello = std::string("\x81\x85\0\0\0\0", 6) + "hello";  // a zero mask keeps the text
  connection->send(upgradeRequest("/echo"));
  connection->send(maskedHello);
  auto head = connection->readUntil("\r\n\r\n");
  ASSERT_TRUE(head);
  EXPECT_NE(head->find("101"), std::string::npos);
  EXPECT_TRUE(connection->readUntil(std::string("\x81\x05hello", 7)));
}

// A quiet TLS peer that answers each keep-alive ping keeps its channel
// through many of them (it once broke off at the first).
TEST(HttpServerTLS, PeersThatAnswerPingsStay) {
  Router router;
  router.webSocket("/echo", openGate, [](const HttpRequest&) { return std::make_shared<EchoChannel>(); });
  ServerTimeouts timeouts;
  timeouts.webSocketPing = std::chrono::milliseconds(100);
  RunningServer server({{loopbackTLS(), std::move(router)}}, timeouts);
  auto connection = TestConnection::open(server.ports.at(0), true);
  ASSERT_TRUE(connection);
  connection->send(upgradeRequest("/echo"));
  ASSERT_TRUE(connection->readUntil("\r\n\r\n"));
  const std::string maskedPong("\x8a\x80\0\0\0\0", 6);
  for (int round = 0; round < 5; ++round) {
    ASSERT_TRUE(connection->readUntil(std::string("\x89\x00", 2))) << "ping " << round;
    connection->send(maskedPong);
  }
  connection->send(std::string("\x81\x85\0\0\0\0", 6) + "hello");
  EXPECT_TRUE(connection->readUntil(std::string("\x81\x05hello", 7)));
}

// A peer that never finishes the handshake, or never sends a request after
// it, is cut off at the request deadline.
TEST(HttpServerTLS, SilentPeersAreCutOffAtTheRequestDeadline) {
  ServerTimeouts timeouts;
  timeouts.request = std::chrono::milliseconds(200);
  RunningServer server({{loopbackTLS(), testRouter()}}, timeouts);
  for (const bool handshake : {false, true}) {
    auto connection = TestConnection::open(server.ports.at(0), handshake);
    ASSERT_TRUE(connection) << handshake;
    EXPECT_TRUE(connection->closedByPeer()) << handshake;
  }
}

// The first flight of a TLS client: its whole ClientHello record.
std::string clientHello() {
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  SSL* ssl = SSL_new(context);
  BIO* out = BIO_new(BIO_s_mem());
  SSL_set_bio(ssl, BIO_new(BIO_s_mem()), out);
  SSL_connect(ssl);  // wants the server's answer; the hello is written
  char* data = nullptr;
  const long size = BIO_get_mem_data(out, &data);
  std::string hello(data, static_cast<std::size_t>(size));
  SSL_free(ssl);
  SSL_CTX_free(context);
  return hello;
}

// A peer that sends the start of its hello and stalls holds no place among
// the handshakes in progress; one whose whole hello came does, and the next
// handshake waits for that place instead of failing. The stalled starts are
// still cut off at the request deadline.
TEST(HttpServerTLS, HandshakesWaitForAPlaceOnceTheirFirstRecordIsWhole) {
  ServerTimeouts timeouts;
  timeouts.request = std::chrono::milliseconds(3'000);
  RunningServer server({{loopbackTLS(), testRouter()}}, timeouts, 1);
  const auto port = server.ports.at(0);
  const auto hello = clientHello();
  ASSERT_GT(hello.size(), 11u);

  auto started = TestConnection::open(port);
  ASSERT_TRUE(started);
  started->send(hello.substr(0, 11));
  auto served = TestConnection::open(port, true);
  ASSERT_TRUE(served);
  served->send(test::requestText("GET", "/echo/a/b"));
  auto answer = served->readResponse();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);

  auto stalled = TestConnection::open(port);
  ASSERT_TRUE(stalled);
  stalled->send(hello);
  // The server's first answer shows the stalled handshake holds the place.
  const auto serverHello = stalled->readBytes(5);
  ASSERT_TRUE(serverHello);
  EXPECT_EQ(serverHello->front(), '\x16');
  auto next = std::async(std::launch::async, [port] { return TestConnection::open(port, true); });
  EXPECT_EQ(next.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  stalled->drop();
  auto waited = next.get();
  ASSERT_TRUE(waited);
  waited->send(test::requestText("GET", "/echo/c/d"));
  answer = waited->readResponse();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, "c|d|-");

  EXPECT_TRUE(started->closedByPeer());
}

}  // namespace
}  // namespace dovel
