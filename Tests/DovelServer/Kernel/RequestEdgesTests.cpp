// The edges of one request and of the connections around it: its deadline,
// interim answers, open routes' bodies and the heap connections give back.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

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

// Stands in for the C library's malloc_trim while a test watches it: the
// test sees on which thread it runs and holds it there.
std::atomic<bool> watchingTrims = false;
std::atomic<bool> trimMayEnd = false;
std::atomic<int> trimsSeen = 0;
std::atomic<bool> trimEnded = false;

}  // namespace
}  // namespace dovel

extern "C" int malloc_trim(std::size_t pad) {
  using Trim = int (*)(std::size_t);
  static const auto real = reinterpret_cast<Trim>(dlsym(RTLD_NEXT, "malloc_trim"));
  if (!dovel::watchingTrims) return real ? real(pad) : 0;
  ++dovel::trimsSeen;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!dovel::trimMayEnd && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  dovel::trimEnded = true;
  return 0;
}

namespace dovel {
namespace {

// A burst of connections (more than a thousand, opened together and then
// closed) is given back to the system once it is over, on a thread of its
// own: the only I/O loop answers while the return is under way.
TEST(RequestEdges, MemoryGoesBackOffTheLoopsOnceABurstIsOver) {
  constexpr std::size_t kBurst = 1100;
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_max < 3 * kBurst) GTEST_SKIP() << "too few descriptors allowed for the burst";
  rlimit raised{limit.rlim_max, limit.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);
  struct Watch {
    Watch() { watchingTrims = true; }
    ~Watch() {
      trimMayEnd = true;
      watchingTrims = false;
    }
  };
  ServerOptions options;
  options.threads = 1;
  EdgeServer server(options);
  Watch watch;
  {
    std::vector<std::unique_ptr<TestConnection>> burst;
    const std::string hello = test::requestText("GET", "/hello");
    for (std::size_t i = 0; i < kBurst; ++i) {
      burst.push_back(TestConnection::open(server.port));
      ASSERT_TRUE(burst.back());
      ASSERT_TRUE(burst.back()->send(hello));
      ASSERT_TRUE(burst.back()->readResponse()) << i;
    }
  }
  ASSERT_TRUE(eventually([&] { return trimsSeen > 0; }));
  auto answer = fetch(server.port, "GET", "/hello");
  EXPECT_FALSE(trimEnded) << "the answer waited for the return";
  trimMayEnd = true;
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, "hello");
  setrlimit(RLIMIT_NOFILE, &limit);
}

TEST(RequestEdges, MemoryReturnsWaitForTheBurstsEndAndKeepTheirSpacing) {
  using namespace std::chrono_literals;
  kernel::MemoryReturnRule rule(MemoryReturnSettings{.burstConnections = 3, .quiet = 2s, .spacing = 60s});
  const kernel::MemoryReturnRule::TimePoint start{};
  auto begin = [&](int count) {
    for (int i = 0; i < count; ++i) rule.began();
  };
  EXPECT_FALSE(rule.due());
  begin(3);
  rule.ended(start);
  rule.ended(start + 1s);
  EXPECT_FALSE(rule.due());  // too few to be worth it
  rule.ended(start + 2s);
  EXPECT_EQ(rule.due(), start + 4s);
  begin(1);
  rule.ended(start + 3s);  // the burst goes on
  EXPECT_EQ(rule.due(), start + 5s);
  rule.returned(start + 5s);
  EXPECT_FALSE(rule.due());
  begin(3);
  for (int i = 0; i < 3; ++i) rule.ended(start + 6s);
  EXPECT_EQ(rule.due(), start + 65s);  // a minute after the last return
  rule.returned(start + 65s);
  begin(3);
  for (int i = 0; i < 3; ++i) rule.ended(start + 200s);
  EXPECT_EQ(rule.due(), start + 202s);
}

// Heap another part of the server freed (a dropped relay link's answers)
// goes back when it is wanted, however few connections ended, but never
// sooner than the spacing after the last return.
TEST(RequestEdges, AWishedReturnKeepsTheSpacing) {
  using namespace std::chrono_literals;
  kernel::MemoryReturnRule rule(MemoryReturnSettings{.burstConnections = 64, .quiet = 3s, .spacing = 60s});
  const kernel::MemoryReturnRule::TimePoint start{};
  rule.wanted(start + 1s);
  EXPECT_EQ(rule.due(), start + 1s);
  rule.returned(start + 1s);
  EXPECT_FALSE(rule.due());
  rule.wanted(start + 10s);
  rule.wanted(start + 20s);
  EXPECT_EQ(rule.due(), start + 61s);
  rule.returned(start + 61s);
  for (int i = 0; i < 64; ++i) rule.began();
  for (int i = 0; i < 64; ++i) rule.ended(start + 200s);
  rule.wanted(start + 202s);
  EXPECT_EQ(rule.due(), start + 202s);  // the wish before the burst's end
}

// Connections that keep coming and going one at a time do not hold a
// burst's memory: once the open ones have stayed well below their peak for
// the quiet time, the burst is over. A busy hub whose connections are
// replaced as they end is not calm, and waits for its ends to stop.
TEST(RequestEdges, AMemoryReturnIsNotPutOffByATrickleOfConnections) {
  using namespace std::chrono_literals;
  kernel::MemoryReturnRule rule(MemoryReturnSettings{.burstConnections = 64, .quiet = 3s, .spacing = 60s});
  const kernel::MemoryReturnRule::TimePoint start{};
  for (int i = 0; i < 3000; ++i) rule.began();
  for (int i = 0; i < 3000; ++i) rule.ended(start + 1s);
  for (int second = 2; second < 20; ++second) {
    rule.began();
    rule.ended(start + std::chrono::seconds(second));
  }
  EXPECT_EQ(rule.due(), start + 4s);
  rule.returned(start + 4s);

  for (int i = 0; i < 200; ++i) rule.began();
  for (int second = 100; second < 200; ++second) {
    rule.ended(start + std::chrono::seconds(second));
    rule.began();
  }
  EXPECT_EQ(rule.due(), start + 202s);  // 200 open all along: no calm
  rule.ended(start + 200s);
  for (int i = 0; i < 150; ++i) rule.ended(start + 201s);
  EXPECT_EQ(rule.due(), start + 204s);
  for (int second = 202; second < 210; ++second) {
    rule.began();
    rule.ended(start + std::chrono::seconds(second));
  }
  EXPECT_EQ(rule.due(), start + 204s);
}

}  // namespace
}  // namespace dovel
