#include "dovel-mcp/ToolCallPool.hpp"

#include <atomic>
#include <cstdint>
#include <future>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "support/Eventually.hpp"

namespace dovel::test {
namespace {

// Counts the threads the pool starts and those that have returned; fails
// to start any beyond `startable`.
struct ThreadCount {
  std::atomic<int> started = 0;
  std::atomic<int> ended = 0;
  int startable = 1'000;

  ToolCallPool::Hooks hooks() {
    ToolCallPool::Hooks hooks;
    hooks.startThread = [this](ToolCallPool::Job work) {
      if (started == startable)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      ++started;
      return std::thread([this, work = std::move(work)] {
        work();
        ++ended;
      });
    };
    return hooks;
  }
};

// A call that runs once its gate opens.
struct GatedCall {
  std::atomic<bool> open = false;
  std::atomic<bool> started = false;
  std::atomic<bool> ran = false;

  ToolCallPool::Job job() {
    return [this] {
      started = true;
      open.wait(false);
      ran = true;
    };
  }

  // Opening an open gate changes nothing.
  void openGate() {
    open = true;
    open.notify_all();
  }
};

// Opens the gates as the test leaves its scope, a failed assertion included:
// declared after the pool, it goes first, so that the pool's end never waits
// for ever on a call still held at its gate.
class GatesOpenedOnExit {
 public:
  explicit GatesOpenedOnExit(std::vector<GatedCall*> calls) : calls_(std::move(calls)) {}
  GatesOpenedOnExit(const GatesOpenedOnExit&) = delete;
  GatesOpenedOnExit& operator=(const GatesOpenedOnExit&) = delete;
  ~GatesOpenedOnExit() {
    for (auto* call : calls_) call->openGate();
  }

 private:
  std::vector<GatedCall*> calls_;
};

const ToolCallPool::Job kNoThread = [] { ADD_FAILURE() << "no thread was there for the call"; };

// One thread, room for one waiting call: the third call waits for room
// while the one thread drains everything it has. It still runs, and once
// the pool ends every thread it started has returned.
TEST(ToolCallPool, ACallThatWaitedForRoomRunsWhenTheLastThreadRunsOutOfWork) {
  ThreadCount threads;
  GatedCall first, second, third;
  std::promise<void> thirdWaits;
  {
    auto hooks = threads.hooks();
    hooks.waitingForRoom = [&] { thirdWaits.set_value(); };
    ToolCallPool pool(1, 1, 1'000, hooks);
    std::future<void> submitting;
    GatesOpenedOnExit gates({&first, &second, &third});
    pool.submit(1, 10, first.job(), kNoThread);
    ASSERT_TRUE(eventually([&] { return first.started.load(); }));
    pool.submit(2, 10, second.job(), kNoThread);
    submitting = std::async(std::launch::async, [&] { pool.submit(3, 10, third.job(), kNoThread); });
    thirdWaits.get_future().wait();
    second.openGate();
    first.openGate();
    submitting.wait();
    third.openGate();
    ASSERT_TRUE(eventually([&] { return third.ran.load(); }));
    // Nothing left to run, and the one thread is still there for the next call.
    GatedCall fourth;
    fourth.openGate();
    pool.submit(4, 10, fourth.job(), kNoThread);
    pool.waitUntilIdle();
    EXPECT_TRUE(first.ran && second.ran && fourth.ran);
    EXPECT_EQ(threads.started, 1);
    EXPECT_EQ(threads.ended, 0);
  }
  EXPECT_EQ(threads.ended, 1);
}

TEST(ToolCallPool, CallsRunSideBySideUpToTheBoundThenWaitTheirTurn) {
  ThreadCount threads;
  std::vector<GatedCall> calls(5);
  ToolCallPool pool(3, 10, 1'000, threads.hooks());
  GatesOpenedOnExit gates({&calls[0], &calls[1], &calls[2], &calls[3], &calls[4]});
  for (int i = 0; i < 5; ++i) pool.submit(i, 10, calls[i].job(), kNoThread);
  EXPECT_EQ(threads.started, 3);
  for (auto& call : calls) call.openGate();
  pool.waitUntilIdle();
  for (const auto& call : calls) EXPECT_TRUE(call.ran);
  EXPECT_EQ(threads.started, 3);
}

// With no thread to be had, a call is answered as refused when none runs
// that would take it, and waits for the one that runs otherwise.
TEST(ToolCallPool, ACallWithNoThreadToBeHadIsRefusedOnlyWhenNoneRuns) {
  ThreadCount none;
  none.startable = 0;
  bool refused = false;
  {
    GatedCall call;
    ToolCallPool pool(4, 10, 1'000, none.hooks());
    GatesOpenedOnExit gates({&call});
    pool.submit(1, 10, call.job(), [&] { refused = true; });
    EXPECT_TRUE(refused);
  }

  ThreadCount one;
  one.startable = 1;
  GatedCall first, second;
  ToolCallPool pool(4, 10, 1'000, one.hooks());
  GatesOpenedOnExit gates({&first, &second});
  pool.submit(1, 10, first.job(), kNoThread);
  pool.submit(2, 10, second.job(), kNoThread);
  first.openGate();
  second.openGate();
  pool.waitUntilIdle();
  EXPECT_TRUE(first.ran && second.ran);
}

TEST(ToolCallPool, AWaitingCallCanBeCancelledAndARunningOneCannot) {
  GatedCall running, waiting;
  ToolCallPool pool(1, 10, 1'000);
  GatesOpenedOnExit gates({&running, &waiting});
  pool.submit("a", 10, running.job(), kNoThread);
  ASSERT_TRUE(eventually([&] { return running.started.load(); }));
  EXPECT_FALSE(pool.cancel("a"));
  pool.submit(7, 10, waiting.job(), kNoThread);
  EXPECT_TRUE(pool.cancel(7.0));  // numbers by value
  EXPECT_FALSE(pool.cancel(7));
  running.openGate();
  waiting.openGate();
  pool.waitUntilIdle();
  EXPECT_TRUE(running.ran);
  EXPECT_FALSE(waiting.ran);
}

// Ids past 2^53 are told apart exactly: as doubles, 2^53 + 1 would cancel 2^53.
TEST(ToolCallPool, LargeNumericIdsCancelOnlyTheirOwnCall) {
  GatedCall running;
  std::vector<GatedCall> waiting(3);
  ToolCallPool pool(1, 10, 1'000);
  GatesOpenedOnExit gates({&running, &waiting[0], &waiting[1], &waiting[2]});
  pool.submit("a", 10, running.job(), kNoThread);
  ASSERT_TRUE(eventually([&] { return running.started.load(); }));
  const std::int64_t twoTo53 = std::int64_t{1} << 53;
  pool.submit(twoTo53, 10, waiting[0].job(), kNoThread);
  pool.submit(std::uint64_t{18446744073709551614u}, 10, waiting[1].job(), kNoThread);
  pool.submit(-twoTo53, 10, waiting[2].job(), kNoThread);
  EXPECT_FALSE(pool.cancel(twoTo53 + 1));
  EXPECT_FALSE(pool.cancel(std::uint64_t{18446744073709551615u}));
  EXPECT_FALSE(pool.cancel(-twoTo53 - 1));
  EXPECT_FALSE(pool.cancel(0x1p64));
  EXPECT_TRUE(pool.cancel(static_cast<double>(twoTo53)));  // the same number, written as a double
  EXPECT_TRUE(pool.cancel(std::uint64_t{18446744073709551614u}));
  EXPECT_TRUE(pool.cancel(-twoTo53));
  running.openGate();
  pool.waitUntilIdle();
  for (const auto& call : waiting) EXPECT_FALSE(call.ran);
}

}  // namespace
}  // namespace dovel::test
