#include "dovel-mcp/ToolCallPool.hpp"

#include <atomic>
#include <future>
#include <latch>
#include <system_error>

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
  std::latch gate{1};
  std::atomic<bool> started = false;
  std::atomic<bool> ran = false;

  ToolCallPool::Job job() {
    return [this] {
      started = true;
      gate.wait();
      ran = true;
    };
  }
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
    pool.submit(1, 10, first.job(), kNoThread);
    ASSERT_TRUE(eventually([&] { return first.started.load(); }));
    pool.submit(2, 10, second.job(), kNoThread);
    auto submitting = std::async(std::launch::async, [&] { pool.submit(3, 10, third.job(), kNoThread); });
    thirdWaits.get_future().wait();
    second.gate.count_down();
    first.gate.count_down();
    submitting.wait();
    third.gate.count_down();
    ASSERT_TRUE(eventually([&] { return third.ran.load(); }));
    // Nothing left to run, and the one thread is still there for the next call.
    GatedCall fourth;
    fourth.gate.count_down();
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
  for (int i = 0; i < 5; ++i) pool.submit(i, 10, calls[i].job(), kNoThread);
  EXPECT_EQ(threads.started, 3);
  for (auto& call : calls) call.gate.count_down();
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
    ToolCallPool pool(4, 10, 1'000, none.hooks());
    GatedCall call;
    pool.submit(1, 10, call.job(), [&] { refused = true; });
    EXPECT_TRUE(refused);
  }

  ThreadCount one;
  one.startable = 1;
  GatedCall first, second;
  ToolCallPool pool(4, 10, 1'000, one.hooks());
  pool.submit(1, 10, first.job(), kNoThread);
  pool.submit(2, 10, second.job(), kNoThread);
  first.gate.count_down();
  second.gate.count_down();
  pool.waitUntilIdle();
  EXPECT_TRUE(first.ran && second.ran);
}

TEST(ToolCallPool, AWaitingCallCanBeCancelledAndARunningOneCannot) {
  GatedCall running, waiting;
  ToolCallPool pool(1, 10, 1'000);
  pool.submit("a", 10, running.job(), kNoThread);
  ASSERT_TRUE(eventually([&] { return running.started.load(); }));
  EXPECT_FALSE(pool.cancel("a"));
  pool.submit(7, 10, waiting.job(), kNoThread);
  EXPECT_TRUE(pool.cancel(7.0));  // numbers by value
  EXPECT_FALSE(pool.cancel(7));
  running.gate.count_down();
  waiting.gate.count_down();
  pool.waitUntilIdle();
  EXPECT_TRUE(running.ran);
  EXPECT_FALSE(waiting.ran);
}

}  // namespace
}  // namespace dovel::test
