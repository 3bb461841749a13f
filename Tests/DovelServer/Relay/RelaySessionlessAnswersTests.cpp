#include "DovelServer/Relay/RelaySessionlessAnswers.hpp"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "support/Eventually.hpp"

namespace dovel::test {
namespace {

using namespace std::chrono_literals;
using Answer = RelaySessionlessAnswers::Answer;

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

std::string head(int id, int status, const std::string& headers = "") {
  return R"({"t":"head","id":)" + std::to_string(id) + R"(,"headers":{)" + headers + R"(},"status":)" +
         std::to_string(status) + "}";
}
std::string bare(const std::string& kind, int id) {
  return R"({"t":")" + kind + R"(","id":)" + std::to_string(id) + "}";
}

// Each kind of answer is spelt as its frames, in the order noted.
TEST(RelaySessionlessAnswers, EachAnswerIsWrittenAsItsFramesInOrder) {
  RelaySessionlessAnswers answers("7");
  HeldLink link;
  link.letThrough(1000);
  std::jthread writer([&] { answers.run([&](auto texts) { return link.write(std::move(texts)); }); });
  ASSERT_TRUE(answers.offer(Answer::opened(1)));
  ASSERT_TRUE(answers.offer(Answer::refusal(2, 421)));
  ASSERT_TRUE(answers.offer(Answer::refusal(3, 503)));
  ASSERT_TRUE(answers.offer(Answer::sealed(4, {"sealed word", bare("close", 4)})));
  ASSERT_TRUE(answers.offer(Answer::close(5)));
  ASSERT_TRUE(answers.waitWritten(5, {}));
  EXPECT_EQ(link.written(), (std::vector<std::string>{bare("opened", 1), head(2, 421), bare("end", 2),
                                                      head(3, 503, R"("retry-after":"7")"), bare("end", 3),
                                                      "sealed word", bare("close", 4), bare("close", 5)}));
  answers.close();
}

// A relay that floods frames and reads their answers slowly gets every one
// of them, in order, once it reads on: the link is handed one batch at a
// time, never the flood, and the reader never waits to note them. Only
// past a bound far beyond that is an answer dropped.
TEST(RelaySessionlessAnswers, AnswersBehindASlowLinkAllGoOutAndOnlyPastTheBoundAreDropped) {
  RelaySessionlessAnswers answers("10");
  HeldLink link;
  std::jthread writer([&] { answers.run([&](auto texts) { return link.write(std::move(texts)); }); });
  // More than a megabyte of frames: the most the hub once held before it
  // dropped answers.
  constexpr int flood = 40000;
  for (int id = 0; id < flood; ++id) ASSERT_TRUE(answers.offer(Answer::refusal(id, 421))) << id;
  ASSERT_TRUE(eventually([&] { return link.inFlight() > 0; }));
  EXPECT_LE(link.mostInFlightBytes(), RelaySessionlessAnswers::batchBytes + 128);
  link.letThrough(flood);
  ASSERT_TRUE(answers.waitWritten(flood, {}));
  const auto written = link.written();
  ASSERT_EQ(written.size(), 2u * flood);
  for (int id = 0; id < flood; ++id) {
    ASSERT_EQ(written[2 * id], head(id, 421)) << id;
    ASSERT_EQ(written[2 * id + 1], bare("end", id)) << id;
  }

  link.holdAgain();
  int kept = 0;
  for (std::size_t n = 0; n < RelaySessionlessAnswers::maxAnswers + 100; ++n) kept += answers.offer(Answer::close(1));
  EXPECT_EQ(static_cast<std::size_t>(kept), RelaySessionlessAnswers::maxAnswers);
  // Sealed answers hold their bytes, within a bound of their own.
  link.letThrough(1'000'000);
  ASSERT_TRUE(answers.waitWritten(answers.queued(), {}));
  link.holdAgain();
  const std::string word(64 * 1024, 'w');
  kept = 0;
  for (int n = 0; n < 40; ++n) kept += answers.offer(Answer::sealed(n, {word}));
  EXPECT_EQ(static_cast<std::size_t>(kept), RelaySessionlessAnswers::maxSealedBytes / word.size());
  EXPECT_TRUE(answers.offer(Answer::close(2)));
  link.breakOff();
}

// The reader waits for room while more answers than the mark, or sealed
// ones of more bytes than theirs, wait for a link that takes nothing, and
// goes on once a batch is written; a broken link or a stop ends the wait.
TEST(RelaySessionlessAnswers, TheReaderWaitsForRoomAboveTheMark) {
  RelaySessionlessAnswers answers("10");
  HeldLink link;
  std::jthread writer([&] { answers.run([&](auto texts) { return link.write(std::move(texts)); }); });
  const auto roomSoon = [&](std::stop_token stop = {}) {
    return std::async(std::launch::async, [&answers, stop] { return answers.waitForRoom(stop); });
  };
  for (std::size_t n = 0; n < RelaySessionlessAnswers::roomMark; ++n) ASSERT_TRUE(answers.offer(Answer::close(1)));
  EXPECT_TRUE(roomSoon().get());
  ASSERT_TRUE(answers.offer(Answer::close(1)));
  auto waiting = roomSoon();
  EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
  link.letThrough(1);
  EXPECT_TRUE(waiting.get());

  link.letThrough(1'000'000);
  ASSERT_TRUE(answers.waitWritten(answers.queued(), {}));
  link.holdAgain();
  const std::string word(64 * 1024, 'w');
  for (std::size_t bytes = 0; bytes <= RelaySessionlessAnswers::sealedRoomMark; bytes += word.size()) {
    ASSERT_TRUE(answers.offer(Answer::sealed(1, {word})));
  }
  std::stop_source stop;
  auto stopped = roomSoon(stop.get_token());
  waiting = roomSoon();
  EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
  stop.request_stop();
  EXPECT_FALSE(stopped.get());
  link.breakOff();
  EXPECT_FALSE(waiting.get());
}

// A wait for what was noted ends once it is written, or when the link
// breaks, and a broken link takes nothing more.
TEST(RelaySessionlessAnswers, ABrokenLinkEndsEveryWait) {
  RelaySessionlessAnswers answers("10");
  HeldLink link;
  std::jthread writer([&] { answers.run([&](auto texts) { return link.write(std::move(texts)); }); });
  ASSERT_TRUE(answers.offer(Answer::opened(1)));
  auto waiting = std::async(std::launch::async, [&] { return answers.waitWritten(1, {}); });
  EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
  link.letThrough(1);
  EXPECT_TRUE(waiting.get());

  EXPECT_TRUE(answers.offer(Answer::close(2)));
  ASSERT_TRUE(eventually([&] { return link.inFlight() > 0; }));
  auto lost = std::async(std::launch::async, [&] { return answers.waitWritten(answers.queued(), {}); });
  link.breakOff();
  EXPECT_FALSE(lost.get());
  EXPECT_FALSE(answers.offer(Answer::close(3)));
}

}  // namespace
}  // namespace dovel::test
