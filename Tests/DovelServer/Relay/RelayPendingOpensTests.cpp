#include "DovelServer/Relay/RelayPendingOpens.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace dovel::test {
namespace {

using namespace std::chrono_literals;
using Clock = RelayPendingOpens::Clock;

// An id already waiting keeps its one deadline: the sweep of overdue opens
// and the pool's giving way each find it once and end.
TEST(RelayPendingOpens, AnIdAddedTwiceWaitsOnceAndTheSweepEnds) {
  RelayPendingOpens pending;
  const Clock::time_point start{};
  EXPECT_TRUE(pending.add(5, start + 1s));
  EXPECT_FALSE(pending.add(5, start + 2s));
  EXPECT_TRUE(pending.add(6, start + 3s));
  EXPECT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending.nextDeadline(), start + 1s);
  EXPECT_EQ(pending.removeOverdue(start + 2s), (std::vector<std::int64_t>{5}));
  EXPECT_EQ(pending.removeOldest(), 6);
  EXPECT_EQ(pending.removeOldest(), std::nullopt);
  EXPECT_EQ(pending.nextDeadline(), std::nullopt);
}

}  // namespace
}  // namespace dovel::test
