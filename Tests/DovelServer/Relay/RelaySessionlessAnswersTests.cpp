#include "DovelServer/Relay/RelaySessionlessAnswers.hpp"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "support/Eventually.hpp"

namespace dovel::test {
namespace {

using namespace std::chrono_literals;

// A link that takes a batch only when the test lets it, as a relay that
// reads slowly.
class HeldLink {
 public:
  bool write(std::vector<std::string> texts) {
    std::unique_lock lock(mutex_);
    inFlight_ = texts.size();
    for (const auto& text : texts) inFlightBytes_ += text.size();
    mostInFlightBytes_ = std::max(mostInFlightBytes_, inFlightBytes_);
    changed_.notify_all();
    changed_.wait(lock, [&] { return permits_ > 0 || broken_; });
    if (broken_) return false;
    --permits_;
    for (auto& text : texts) written_.push_back(std::move(text));
    inFlight_ = 0;
    inFlightBytes_ = 0;
    return true;
  }
  void letThrough(int batches) {
    std::lock_guard lock(mutex_);
    permits_ += batches;
    changed_.notify_all();
  }
  void holdAgain() {
    std::lock_guard lock(mutex_);
    permits_ = 0;
  }
  void breakOff() {
    std::lock_guard lock(mutex_);
    broken_ = true;
    changed_.notify_all();
  }
  std::vector<std::string> written() {
    std::lock_guard lock(mutex_);
    return written_;
  }
  std::size_t inFlight() {
    std::lock_guard lock(mutex_);
    return inFlight_;
  }
  std::size_t mostInFlightBytes() {
    std::lock_guard lock(mutex_);
    return mostInFlightBytes_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int permits_ = 0;
  bool broken_ = false;
  std::size_t inFlight_ = 0;
  std::size_t inFlightBytes_ = 0;
  std::size_t mostInFlightBytes_ = 0;
  std::vector<std::string> written_;
};

std::string refusal(int id) { return R"({"t":"head","id":)" + std::to_string(id) + R"(,"headers":{},"status":421})"; }

// A flood of refusals behind a relay that does not read them: the queue
// keeps its bound and drops the rest, and the link is handed one batch at a
// time, never the flood.
TEST(RelaySessionlessAnswers, RefusalsPastTheBoundAreDroppedAndTheLinkHoldsOneBatch) {
  RelaySessionlessAnswers answers;
  HeldLink link;
  std::jthread writer([&] { answers.run([&](auto texts) { return link.write(std::move(texts)); }); });
  int kept = 0;
  constexpr int flood = 60000;
  for (int id = 0; id < flood; ++id) kept += answers.offer({refusal(id)});
  const auto size = refusal(0).size();
  EXPECT_LT(static_cast<std::size_t>(kept) * size,
            RelaySessionlessAnswers::maxBytes + 2 * RelaySessionlessAnswers::batchBytes);
  EXPECT_LT(kept, flood);
  ASSERT_TRUE(eventually([&] { return link.inFlight() > 0; }));
  EXPECT_LE(link.mostInFlightBytes(), RelaySessionlessAnswers::batchBytes);
  // Once the link reads again, what was kept goes out in order and room
  // comes back.
  link.letThrough(flood);
  ASSERT_TRUE(eventually([&] { return link.written().size() == static_cast<std::size_t>(kept); }));
  EXPECT_EQ(link.written().front(), refusal(0));
  EXPECT_TRUE(answers.offer({refusal(flood)}));
  answers.close();
}

// Answers that fit arrive, in order; a wait for what was queued ends once
// it is written, or when the link breaks, and a broken link takes nothing
// more.
TEST(RelaySessionlessAnswers, AnswersArriveInOrderAndABrokenLinkEndsEveryWait) {
  RelaySessionlessAnswers answers;
  HeldLink link;
  std::jthread writer([&] { answers.run([&](auto texts) { return link.write(std::move(texts)); }); });
  constexpr int count = 5000;
  for (int id = 0; id < count; ++id) ASSERT_TRUE(answers.offer({R"({"t":"opened","id":)" + std::to_string(id) + "}"}));
  auto waiting = std::async(std::launch::async, [&] { return answers.waitWritten(count, {}); });
  EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
  link.letThrough(count);
  EXPECT_TRUE(waiting.get());
  const auto written = link.written();
  ASSERT_EQ(written.size(), static_cast<std::size_t>(count));
  for (int id = 0; id < count; ++id) EXPECT_EQ(written[id], R"({"t":"opened","id":)" + std::to_string(id) + "}");

  link.holdAgain();
  EXPECT_TRUE(answers.offer({"last"}));
  ASSERT_TRUE(eventually([&] { return link.inFlight() > 0; }));
  auto lost = std::async(std::launch::async, [&] { return answers.waitWritten(answers.queued(), {}); });
  link.breakOff();
  EXPECT_FALSE(lost.get());
  EXPECT_FALSE(answers.offer({"after"}));
}

}  // namespace
}  // namespace dovel::test
