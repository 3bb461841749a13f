#include "DovelServer/Relay/RelayAnswerBudget.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <vector>

namespace dovel::test {
namespace {

using namespace std::chrono_literals;

// A wait with patience gives up while what holds the pool never gives
// anything back, and takes its turn once something is given back.
TEST(RelayAnswerBudget, AWaitGivesUpOnlyWhileNothingIsGivenBack) {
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

// A device holds all but one of the reads, and its waits stand before no
// other device's while it does: a burst of one device leaves a read for
// another device's short request.
TEST(RelayAnswerBudget, ADeviceLeavesAReadForAnother) {
  RelayAnswerBudget budget({.bytes = 1, .reads = 4, .paced = 1});
  std::vector<RelayAnswerBudget::Grant> held;
  for (int i = 0; i < 3; ++i) {
    auto read = budget.startRead("a", {}, 60s);
    ASSERT_TRUE(read);
    held.push_back(std::move(*read));
  }
  auto fourth = std::async(std::launch::async, [&] { return budget.startRead("a", {}, 60s).has_value(); });
  EXPECT_TRUE(budget.startRead("b", {}, 60s));
  held.pop_back();
  EXPECT_TRUE(fourth.get());
}

}  // namespace
}  // namespace dovel::test
