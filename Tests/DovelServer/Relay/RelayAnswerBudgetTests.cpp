#include "DovelServer/Relay/RelayAnswerBudget.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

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

  auto reading = budget.startRead({}, 50ms);
  ASSERT_TRUE(reading);
  EXPECT_FALSE(budget.startRead({}, 50ms));

  auto waiting = std::async(std::launch::async, [&] { return budget.takeBytes(1, {}, 60s).has_value(); });
  held.reset();
  EXPECT_TRUE(waiting.get());
}

}  // namespace
}  // namespace dovel::test
