#include "DovelServer/Relay/RelayAnswerBudget.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "support/Eventually.hpp"

namespace dovel::test {
namespace {

using namespace std::chrono_literals;

// A wait with patience gives up while nothing anywhere in the budget is
// given back, and takes its turn once something is given back.
TEST(RelayAnswerBudget, AWaitGivesUpWhenNothingMoves) {
  RelayAnswerBudget budget({.bytes = 2, .reads = 1, .paced = 1});
  auto held = budget.takeBytes(2, {});
  ASSERT_TRUE(held);
  EXPECT_FALSE(budget.takeBytes(1, {}, 50ms));

  auto reading = budget.startRead("a", {}, 50ms);
  ASSERT_TRUE(reading);
  EXPECT_FALSE(budget.startRead("b", {}, 50ms));

  auto waiting = std::async(std::launch::async, [&] { return budget.takeBytes(1, {}, 60s).has_value(); });
  held.reset();
  EXPECT_TRUE(waiting.get());
}

// Bytes leaving the link are movement too: a wait to be paced does not give
// up while the paced answer it waits behind hands pieces to the link, though
// that answer has not ended, and takes its turn once it does.
TEST(RelayAnswerBudget, BytesGivenBackKeepAWaitForAnotherPoolGoing) {
  constexpr auto patience = 1500ms;
  RelayAnswerBudget budget({.bytes = 4, .reads = 1, .paced = 1});
  auto pacedAnswer = budget.pace({}, patience);
  ASSERT_TRUE(pacedAnswer);
  const auto began = std::chrono::steady_clock::now();
  auto waiting = std::async(std::launch::async, [&] { return budget.pace({}, patience).has_value(); });
  // The paced answer's pieces leave for three patiences' time.
  while (std::chrono::steady_clock::now() - began < 3 * patience) {
    ASSERT_NE(waiting.wait_for(0s), std::future_status::ready) << "gave up while bytes left the link";
    budget.takeBytes(1, {}).reset();
    std::this_thread::sleep_for(50ms);
  }
  pacedAnswer.reset();
  EXPECT_TRUE(waiting.get());
}

// Two devices that each hold their share of the reads leave one for a third
// device's short request; a device's wait past its share stands before no
// other device's.
TEST(RelayAnswerBudget, TwoBusyDevicesLeaveAReadForAThird) {
  RelayAnswerBudget budget({.bytes = 1, .reads = 7, .paced = 1});
  const auto share = budget.readsPerDevice();
  ASSERT_EQ(share, 3u);
  std::vector<RelayAnswerBudget::Grant> held;
  for (const char* device : {"a", "b"}) {
    for (std::size_t i = 0; i < share; ++i) {
      auto read = budget.startRead(device, {}, 60s);
      ASSERT_TRUE(read);
      held.push_back(std::move(*read));
    }
  }
  // Past its share a device waits though a read is free.
  EXPECT_FALSE(budget.startRead("a", {}, 1ms));
  // A's next wait is in line first; C's request goes past it at once.
  auto fourth = std::async(std::launch::async, [&] { return budget.startRead("a", {}, 60s).has_value(); });
  ASSERT_TRUE(eventually([&] { return budget.readsWaiting() == 1; }));
  auto third = budget.startRead("c", {}, 1ms);
  EXPECT_TRUE(third);
  third.reset();
  held.erase(held.begin());
  EXPECT_TRUE(fourth.get());
}

}  // namespace
}  // namespace dovel::test
