// The edges of one request and of the connections around it: its deadline,
// interim answers, open routes' bodies and the heap connections give back.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "DovelServer/Kernel/HttpServer.hpp"
#include "DovelServer/Kernel/MemoryReturn.hpp"
#include "support/Eventually.hpp"
#include "support/TestHttpClient.hpp"

namespace dovel {
namespace {

using test::eventually;
using test::fetch;
using test::TestConnection;

const std::string kAuthorization = "Authorization: Bearer secret\r\n";

Router edgeRouter() {
  Router router;
  router.get("/hello", openGate, [](const HttpRequest&) { return HttpResponse::bytes("text/plain", "hello"); });
  router.post(
      "/upload",
      [](const HttpRequest& request) -> std::optional<HttpResponse> {
        if (request.header("Authorization") == "Bearer secret") return std::nullopt;
        return HttpResponse::status(401);
      },
      [](const HttpRequest& request) { return HttpResponse::bytes("text/plain", request.body); });
  router.post("/open", openGate, [](const HttpRequest& request) {
    return HttpResponse::bytes("text/plain", std::to_string(request.body.size()));
  });
  return router;
}

// One plain loopback listener served on its own thread for a test's length.
class EdgeServer {
 public:
  explicit EdgeServer(ServerOptions options) {
    options.stopOnSignals = false;
    options.timeouts.shutdownGrace = std::chrono::milliseconds(500);
    options.timeouts.linger = std::chrono::milliseconds(200);
    server_ = std::make_unique<HttpServer>(std::move(options));
    ListenerSettings settings;
    settings.host = "127.0.0.1";
    server_->addListener(settings, edgeRouter());
    std::promise<std::uint16_t> bound;
    auto future = bound.get_future();
    thread_ = std::thread([this, &bound] {
      bool told = false;
      server_->run([&](const std::vector<std::uint16_t>& ports) {
        told = true;
        bound.set_value(ports.at(0));
      });
      if (!told) bound.set_value(0);
    });
    port = future.get();
  }
  ~EdgeServer() {
    server_->stop();
    thread_.join();
  }

  std::uint16_t port = 0;

 private:
  std::unique_ptr<HttpServer> server_;
  std::thread thread_;
};

// The head and the body share one deadline: finishing the head late does not
// give the body a fresh one.
TEST(RequestEdges, OneDeadlineCoversTheHeadAndTheBody) {
  ServerOptions options;
  options.timeouts.request = std::chrono::milliseconds(2'000);
  EdgeServer server(options);
  auto peer = TestConnection::open(server.port);
  ASSERT_TRUE(peer);
  ASSERT_TRUE(peer->send("POST /upload HTTP/1.1\r\nHost: h\r\n" + kAuthorization + "Content-Length: 4\r\n"));
  std::this_thread::sleep_for(std::chrono::milliseconds(1'000));
  ASSERT_TRUE(peer->send("\r\nab"));
  // Past the request's deadline, though within one of the head's end.
  std::this_thread::sleep_for(std::chrono::milliseconds(1'800));
  peer->send("cd");
  EXPECT_FALSE(peer->readResponse());
}

// "100 Continue" goes only to HTTP/1.1 clients that asked for it.
TEST(RequestEdges, OnlyAnHttp11ClientIsToldToContinue) {
  EdgeServer server(ServerOptions{});
  for (const std::string version : {"1.0", "1.1"}) {
    SCOPED_TRACE(version);
    auto peer = TestConnection::open(server.port);
    ASSERT_TRUE(peer);
    ASSERT_TRUE(peer->send("POST /upload HTTP/" + version + "\r\nHost: h\r\n" + kAuthorization +
                           "Expect: 100-continue\r\nContent-Length: 3\r\n\r\n"));
    if (version == "1.1") {
      auto proceed = peer->readResponse();
      ASSERT_TRUE(proceed);
      EXPECT_EQ(proceed->status, 100);
    }
    ASSERT_TRUE(peer->send("abc"));
    auto answer = peer->readResponse();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, "abc");
  }
}

// A route open to anyone takes a small body only, whatever it asked for.
TEST(RequestEdges, AnOpenRouteTakesAFewKilobytesAtMost) {
  EdgeServer server(ServerOptions{});
  EXPECT_EQ(fetch(server.port, "POST", "/open", {}, std::string(kOpenRouteBodyLimit, 'b'))->body,
            std::to_string(kOpenRouteBodyLimit));
  EXPECT_EQ(fetch(server.port, "POST", "/open", {}, std::string(kOpenRouteBodyLimit + 1, 'b'))->status, 413);
  // A gated route still refuses on the head alone, before any body.
  auto peer = TestConnection::open(server.port);
  ASSERT_TRUE(peer);
  ASSERT_TRUE(peer->send("POST /upload HTTP/1.1\r\nHost: h\r\nContent-Length: 1048576\r\n\r\n"));
  auto refused = peer->readResponse();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);
}

// A burst of connections is given back once it is over, on a thread of its
// own: the only I/O loop answers while the return is under way.
TEST(RequestEdges, MemoryGoesBackOffTheLoopsOnceABurstIsOver) {
  std::atomic<bool> released = false;
  std::atomic<int> returns = 0;
  ServerOptions options;
  options.threads = 1;
  options.memoryReturn.burstConnections = 8;
  options.memoryReturn.quiet = std::chrono::milliseconds(50);
  options.memoryReturn.giveBack = [&] {
    ++returns;
    while (!released) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  EdgeServer server(options);
  struct Release {
    std::atomic<bool>& released;
    ~Release() { released = true; }
  } releaseAtLast{released};
  for (int i = 0; i < 8; ++i) ASSERT_EQ(fetch(server.port, "GET", "/hello")->status, 200);
  ASSERT_TRUE(eventually([&] { return returns == 1; }));
  auto answer = fetch(server.port, "GET", "/hello");
  released = true;
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, "hello");
}

TEST(RequestEdges, MemoryReturnsWaitForTheBurstsEndAndKeepTheirSpacing) {
  using namespace std::chrono_literals;
  kernel::MemoryReturnRule rule(MemoryReturnSettings{.burstConnections = 3, .quiet = 2s, .spacing = 60s});
  const kernel::MemoryReturnRule::TimePoint start{};
  EXPECT_FALSE(rule.due());
  rule.ended(start);
  rule.ended(start + 1s);
  EXPECT_FALSE(rule.due());  // too few to be worth it
  rule.ended(start + 2s);
  EXPECT_EQ(rule.due(), start + 4s);
  rule.ended(start + 3s);  // the burst goes on
  EXPECT_EQ(rule.due(), start + 5s);
  rule.returned(start + 5s);
  EXPECT_FALSE(rule.due());
  for (int i = 0; i < 3; ++i) rule.ended(start + 6s);
  EXPECT_EQ(rule.due(), start + 65s);  // a minute after the last return
  rule.returned(start + 65s);
  for (int i = 0; i < 3; ++i) rule.ended(start + 200s);
  EXPECT_EQ(rule.due(), start + 202s);
}

}  // namespace
}  // namespace dovel
