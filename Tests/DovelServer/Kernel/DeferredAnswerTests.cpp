#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <future>
#include <mutex>
#include <thread>

#include "DovelServer/Http/DiskWorker.hpp"
#include "DovelServer/Http/Streaming.hpp"
#include "ServerTestSupport.hpp"
#include "support/Eventually.hpp"

// Answers made on a disk worker, on the plain and the TLS listener alike:
// once a request's work has begun its answer is written, whoever waits for
// it; only a peer whose connection ended before the work began has it
// skipped.

namespace dovel {
namespace {

using test::fetch;
using test::loopback;
using test::loopbackTLS;
using test::RunningServer;
using test::TestConnection;
using test::testRouter;

// Work on a disk worker that waits until the test lets it go, then answers
// "made". Declared before the server that serves it, so the worker outlives
// the server and the work is let go before the worker ends.
class HeldWork {
 public:
  HeldWork() : opened_(gate_.get_future().share()) {}
  ~HeldWork() { open(); }
  HeldWork(const HeldWork&) = delete;
  HeldWork& operator=(const HeldWork&) = delete;

  RouteHandler handler() {
    return [this, deferred = onDiskWorker(worker_, [this](const HttpRequest&) {
                    ++begun;
                    opened_.wait();
                    return HttpResponse::bytes("text/plain", "made");
                  })](const HttpRequest& request) {
      ++routed;
      return deferred(request);
    };
  }
  void open() {
    std::call_once(once_, [this] { gate_.set_value(); });
  }

  std::atomic<int> routed = 0;  // requests handed to the worker
  std::atomic<int> begun = 0;   // work begun on it

 private:
  std::promise<void> gate_;
  std::shared_future<void> opened_;
  std::once_flag once_;
  // Last, so it is gone first: its thread runs what is queued with the gate
  // open, then ends.
  std::shared_ptr<DiskWorker> worker_ = std::make_shared<DiskWorker>();
};

class DeferredAnswer : public ::testing::TestWithParam<bool> {
 protected:
  bool tls() const { return GetParam(); }
  ListenerSettings listener() const { return tls() ? loopbackTLS() : loopback(); }
  std::unique_ptr<TestConnection> open(std::uint16_t port) const { return TestConnection::open(port, tls()); }
  std::optional<test::TestResponse> get(std::uint16_t port, std::string_view target) const {
    return fetch(port, "GET", target, {}, std::nullopt, tls());
  }
};

// A peer that closes its sending side once its request is out (as nc -N
// and socat do) still reads: it is answered, whether its work had begun
// when it did so or was still waiting its turn.
TEST_P(DeferredAnswer, APeerThatClosesItsSendingSideIsAnswered) {
  HeldWork held;
  Router router = testRouter();
  router.get("/slow", openGate, held.handler());
  auto options = test::testServerOptions();
  options.threads = 1;  // one loop: it sees both closes before it answers a later request
  RunningServer server({{listener(), std::move(router)}}, options);
  const auto port = server.ports.at(0);

  auto begun = open(port);
  ASSERT_TRUE(begun && begun->send(test::requestText("GET", "/slow")));
  ASSERT_TRUE(test::eventually([&] { return held.begun == 1; }));
  auto queued = open(port);
  ASSERT_TRUE(queued && queued->send(test::requestText("GET", "/slow")));
  ASSERT_TRUE(test::eventually([&] { return held.routed == 2; }));
  begun->closeSending();
  queued->closeSending();
  auto later = get(port, "/echo/a/b");
  ASSERT_TRUE(later);
  EXPECT_EQ(later->status, 200);

  held.open();
  for (auto* peer : {begun.get(), queued.get()}) {
    auto answer = peer->readResponse();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, "made");
  }
  EXPECT_EQ(held.begun, 2);
}

// The request's deadline bounds reading it: an answer made after it has
// passed is written, and the connection serves its next request.
TEST_P(DeferredAnswer, AnAnswerMadeAfterTheRequestsDeadlineIsWritten) {
  ServerTimeouts timeouts;
  timeouts.request = std::chrono::seconds(1);  // room for the handshake and the request only
  Router router = testRouter();
  auto worker = std::make_shared<DiskWorker>();
  router.get("/late", openGate, onDiskWorker(worker, [&timeouts](const HttpRequest&) {
               // The deadline counts from before the request came whole, so
               // it has passed once this much has since the work began.
               std::this_thread::sleep_for(timeouts.request + std::chrono::milliseconds(100));
               return HttpResponse::bytes("text/plain", "late");
             }));
  RunningServer server({{listener(), std::move(router)}}, timeouts);
  const auto port = server.ports.at(0);

  auto connection = open(port);
  ASSERT_TRUE(connection && connection->send(test::requestText("GET", "/late")));
  auto answer = connection->readResponse();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, "late");
  ASSERT_TRUE(connection->send(test::requestText("GET", "/echo/a/b")));
  auto next = connection->readResponse();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->status, 200);
}

// A peer whose connection ends (a reset) while its answer waits to be made
// behind other work frees its place at once, and the work for it is
// skipped: peers that ask and leave in a loop neither fill their address's
// places nor keep the worker busy with answers nobody reads.
TEST_P(DeferredAnswer, APeerThatLeavesWhileItsAnswerIsMadeFreesItsPlaceAtOnce) {
  HeldWork held;
  Router router = testRouter();
  router.get("/slow", openGate, held.handler());
  auto settings = listener();
  settings.maxConnectionsPerAddress = 3;
  RunningServer server({{settings, std::move(router)}});
  const auto port = server.ports.at(0);

  auto first = open(port);
  ASSERT_TRUE(first && first->send(test::requestText("GET", "/slow")));
  ASSERT_TRUE(test::eventually([&] { return held.begun == 1; }));
  for (int i = 0; i < 2; ++i) {
    auto leaving = open(port);
    ASSERT_TRUE(leaving && leaving->send(test::requestText("GET", "/slow")));
    leaving->reset();
  }
  // Both places are free again while the first answer is still being made.
  EXPECT_TRUE(test::eventually([&] {
    auto again = get(port, "/echo/a/b");
    return again && again->status == 200;
  }));
  held.open();
  auto answer = first->readResponse();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, "made");
  // The work of those that left was skipped.
  auto last = get(port, "/slow");
  ASSERT_TRUE(last);
  EXPECT_EQ(held.begun, 2);
}

// Past the request's deadline the connection still watches its peer while
// the answer waits: one that leaves then frees its place and has its work
// skipped, and one that stays gets its answer whole.
TEST_P(DeferredAnswer, APeerThatLeavesAfterTheRequestsDeadlineIsStillNoticed) {
  // A connection over the limit is closed at once, and the TLS client's
  // hello then goes to a closed socket, through OpenSSL's plain write().
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  struct Restore {
    decltype(previous) handler;
    ~Restore() { std::signal(SIGPIPE, handler); }
  } restore{previous};
  HeldWork held;
  Router router = testRouter();
  router.get("/slow", openGate, held.handler());
  auto settings = listener();
  settings.maxConnectionsPerAddress = 2;
  ServerTimeouts timeouts;
  timeouts.request = std::chrono::seconds(1);  // room for the handshake and the request only
  RunningServer server({{settings, std::move(router)}}, timeouts);
  const auto port = server.ports.at(0);

  auto staying = open(port);
  ASSERT_TRUE(staying && staying->send(test::requestText("GET", "/slow")));
  ASSERT_TRUE(test::eventually([&] { return held.begun == 1; }));
  auto leaving = open(port);
  ASSERT_TRUE(leaving && leaving->send(test::requestText("GET", "/slow")));
  ASSERT_TRUE(test::eventually([&] { return held.routed == 2; }));
  // Both deadlines pass while the answers wait.
  std::this_thread::sleep_for(timeouts.request + std::chrono::milliseconds(200));
  leaving->reset();
  EXPECT_TRUE(test::eventually([&] {
    auto again = get(port, "/echo/a/b");
    return again && again->status == 200;
  }));

  held.open();
  auto answer = staying->readResponse();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, "made");
  // Queued behind the leaving peer's work, on the connection that stayed.
  ASSERT_TRUE(staying->send(test::requestText("GET", "/slow")));
  ASSERT_TRUE(staying->readResponse());
  EXPECT_EQ(held.begun, 2);
}

INSTANTIATE_TEST_SUITE_P(Listeners, DeferredAnswer, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "TLS" : "Plain"; });

// Giving up an answer and beginning its work exclude each other: work is
// never done for an answer given up, and an answer whose work began is
// never given up.
TEST(DeferredResponse, GivingUpAndBeginningExcludeEachOther) {
  DeferredResponse begunAtOnce;
  EXPECT_FALSE(begunAtOnce.abandon());

  DeferredResponse givenUp(DeferredResponse::Work::queued);
  EXPECT_TRUE(givenUp.abandon());
  EXPECT_FALSE(givenUp.begin());

  DeferredResponse begun(DeferredResponse::Work::queued);
  EXPECT_TRUE(begun.begin());
  EXPECT_FALSE(begun.abandon());
}

}  // namespace
}  // namespace dovel
