#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "DovelServer/Channels/DataBroadcaster.hpp"
#include "DovelServer/Channels/LoopFanout.hpp"
#include "DovelServer/Http/EventLoopHandle.hpp"

namespace dovel {
namespace {

// An event loop the test turns by hand: posted work waits for `run`.
class ManualLoop : public EventLoopHandle {
 public:
  void post(std::function<void()> work) override {
    std::lock_guard lock(mutex_);
    if (!gone_) work_.push_back(std::move(work));
  }

  // Runs what was posted so far; how many pieces of work that was.
  std::size_t run() {
    std::deque<std::function<void()>> work;
    {
      std::lock_guard lock(mutex_);
      work.swap(work_);
    }
    for (auto& piece : work) piece();
    return work.size();
  }

  // Runs the oldest piece of work alone; false when there was none.
  bool runOne() {
    std::function<void()> piece;
    {
      std::lock_guard lock(mutex_);
      if (work_.empty()) return false;
      piece = std::move(work_.front());
      work_.pop_front();
    }
    piece();
    return true;
  }

  void close() {
    std::lock_guard lock(mutex_);
    gone_ = true;
    work_.clear();
  }

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> work_;
  bool gone_ = false;
};

// Makes the test thread count as `loop` while it lives, as a kernel thread does.
struct OnLoop {
  explicit OnLoop(std::shared_ptr<EventLoopHandle> loop) { setCurrentEventLoop(std::move(loop)); }
  ~OnLoop() { setCurrentEventLoop(nullptr); }
};

using Item = std::shared_ptr<const int>;
using Fanout = LoopFanout<Item>;

std::shared_ptr<Fanout::Queue> addOn(Fanout& fanout, const std::shared_ptr<ManualLoop>& loop, std::int64_t id,
                                     const std::string& key) {
  OnLoop on(loop);
  return fanout.add(id, key, 1024);
}

TEST(LoopFanoutTest, EachLoopGetsOnePieceOfWorkAndQueuesTheSharedItemThere) {
  auto first = std::make_shared<ManualLoop>();
  auto second = std::make_shared<ManualLoop>();
  auto idle = std::make_shared<ManualLoop>();
  Fanout fanout;
  std::vector<std::shared_ptr<Fanout::Queue>> onFirst, onSecond;
  for (int i = 0; i < 3; ++i) onFirst.push_back(addOn(fanout, first, i, "w"));
  for (int i = 3; i < 5; ++i) onSecond.push_back(addOn(fanout, second, i, "w"));
  auto elsewhere = addOn(fanout, idle, 5, "other");

  auto item = std::make_shared<const int>(7);
  fanout.deliver("w", item, 4);
  EXPECT_EQ(onFirst[0]->size(), 0u);  // nothing until the loop runs the work
  EXPECT_EQ(first->run(), 1u);
  EXPECT_EQ(second->run(), 1u);
  EXPECT_EQ(idle->run(), 0u);                                    // no follower there: not even posted
  for (auto& queue : onFirst) EXPECT_EQ(queue->tryPop(), item);  // the same object, not a copy
  for (auto& queue : onSecond) EXPECT_EQ(queue->tryPop(), item);
  EXPECT_EQ(elsewhere->size(), 0u);

  fanout.deliver(std::nullopt, item, 4);  // everyone
  EXPECT_EQ(first->run() + second->run() + idle->run(), 3u);
  EXPECT_EQ(elsewhere->tryPop(), item);
}

TEST(LoopFanoutTest, OffTheLoopsDeliveryIsImmediateAndOrderHolds) {
  auto loop = std::make_shared<ManualLoop>();
  Fanout fanout;
  auto direct = fanout.add(0, "w", 1024);
  auto looped = addOn(fanout, loop, 1, "w");
  int readyCalls = 0;
  looped->notifyWhenReady([&] { ++readyCalls; });
  for (int i = 0; i < 3; ++i) fanout.deliver("w", std::make_shared<const int>(i), 4);
  EXPECT_EQ(direct->size(), 3u);
  EXPECT_EQ(readyCalls, 0);
  loop->run();
  EXPECT_EQ(readyCalls, 1);  // woken on its loop
  for (int i = 0; i < 3; ++i) EXPECT_EQ(*looped->tryPop().value(), i);
}

TEST(LoopFanoutTest, RemovedSubscribersAndGoneLoopsGetNothing) {
  auto loop = std::make_shared<ManualLoop>();
  Fanout fanout;
  auto leaving = addOn(fanout, loop, 0, "d");
  auto staying = addOn(fanout, loop, 1, "d");
  fanout.deliver("d", std::make_shared<const int>(1), 4);
  EXPECT_EQ(fanout.remove(0), "d");  // before its loop ran the work
  EXPECT_EQ(fanout.remove(0), std::nullopt);
  loop->run();
  EXPECT_TRUE(leaving->isFinished());
  EXPECT_EQ(staying->size(), 1u);
  EXPECT_TRUE(fanout.hasKey("d"));
  EXPECT_EQ(fanout.keys(), std::set<std::string>{"d"});

  loop->close();  // the server stopped: work for it is dropped
  fanout.deliver("d", std::make_shared<const int>(2), 4);
  EXPECT_EQ(fanout.remove(1), "d");
  EXPECT_FALSE(fanout.hasKey("d"));
  EXPECT_TRUE(fanout.empty());
}

std::size_t holding(const std::vector<std::shared_ptr<Fanout::Queue>>& queues) {
  return static_cast<std::size_t>(
      std::count_if(queues.begin(), queues.end(), [](const auto& queue) { return queue->size() > 0; }));
}

// An answer the loop owes must not wait until thousands of subscribers have
// been woken, each with a send.
TEST(LoopFanoutTest, WorkPostedDuringABroadcastRunsBetweenItsSlices) {
  auto loop = std::make_shared<ManualLoop>();
  Fanout fanout;
  std::vector<std::shared_ptr<Fanout::Queue>> queues;
  const auto count = static_cast<std::int64_t>(2 * Fanout::sliceSize + 5);
  for (std::int64_t id = 0; id < count; ++id) queues.push_back(addOn(fanout, loop, id, "device-" + std::to_string(id)));

  fanout.deliver(std::nullopt, std::make_shared<const int>(1), 4);
  std::size_t servedWhenAnswered = 0;
  loop->post([&] { servedWhenAnswered = holding(queues); });  // the answer, posted as the fan-out starts
  while (loop->runOne()) {
  }
  EXPECT_EQ(servedWhenAnswered, Fanout::sliceSize);
  EXPECT_EQ(holding(queues), queues.size());
}

// Subscribers come and go between the slices of a delivery; each one still
// gets every delivery once, in order, and its close after them.
TEST(LoopFanoutTest, OrderHoldsAcrossSlicesWhileSubscribersComeAndGo) {
  auto loop = std::make_shared<ManualLoop>();
  Fanout fanout;
  std::vector<std::shared_ptr<Fanout::Queue>> queues;
  const auto count = static_cast<std::int64_t>(3 * Fanout::sliceSize);
  for (std::int64_t id = 0; id < count; ++id) queues.push_back(addOn(fanout, loop, id, id % 2 ? "odd" : "even"));

  fanout.deliver(std::nullopt, std::make_shared<const int>(1), 4);
  fanout.deliver("even", std::make_shared<const int>(2), 4);
  fanout.closeKey("even");
  fanout.deliver(std::nullopt, std::make_shared<const int>(3), 4);
  ASSERT_TRUE(loop->runOne());                    // the first slice
  EXPECT_EQ(fanout.remove(count - 1), "odd");     // one not yet served leaves
  auto late = addOn(fanout, loop, count, "odd");  // and one comes
  while (loop->runOne()) {
  }

  for (std::int64_t id = 0; id < count - 1; ++id) {
    auto& queue = *queues[static_cast<std::size_t>(id)];
    std::vector<int> got;
    while (auto item = queue.tryPop()) got.push_back(**item);
    const std::vector<int> expected = id % 2 ? std::vector<int>{1, 3} : std::vector<int>{1, 2};
    EXPECT_EQ(got, expected) << "subscriber " << id;
    EXPECT_EQ(queue.isFinished(), id % 2 == 0) << "subscriber " << id;
  }
  EXPECT_TRUE(queues.back()->isFinished());
  // Added while the first delivery was under way, it may have that one too, as a catch-up may repeat.
  std::vector<int> lateItems;
  while (auto item = late->tryPop()) lateItems.push_back(**item);
  ASSERT_FALSE(lateItems.empty());
  EXPECT_EQ(lateItems.back(), 3);
}

TEST(DataBroadcasterTest, EveryStreamSharesOneEncodingOfEachPush) {
  DataBroadcaster broadcaster;
  auto first = broadcaster.register_("w");
  auto second = broadcaster.register_("w");
  const DataEnvelope envelope{"w", JSONValue(5), 1};
  broadcaster.broadcast("w", envelope);
  auto a = first.envelopes->tryPop();
  auto b = second.envelopes->tryPop();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  EXPECT_EQ((*a)->text, "data: " + *encodeJSON(envelope) + "\n\n");
}

}  // namespace
}  // namespace dovel
