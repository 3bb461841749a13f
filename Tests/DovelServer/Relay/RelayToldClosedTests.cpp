#include "DovelServer/Relay/RelayToldClosed.hpp"

#include <gtest/gtest.h>

namespace dovel::test {
namespace {

// The ids told closed stay within the bound, the oldest giving way, however
// often ids are told and used again; an id told again counts from then.
TEST(RelayToldClosed, KeepsTheMostRecentWithinItsBound) {
  RelayToldClosed told(3);
  for (std::int64_t id = 1; id <= 4; ++id) told.add(id);
  EXPECT_FALSE(told.contains(1));
  EXPECT_TRUE(told.contains(2) && told.contains(4));
  told.remove(3);
  EXPECT_FALSE(told.contains(3));
  told.add(2);  // told again: newer than 4
  told.add(5);
  told.add(6);
  EXPECT_FALSE(told.contains(4));
  EXPECT_TRUE(told.contains(2) && told.contains(5) && told.contains(6));
  for (int round = 0; round < 1000; ++round) told.add(7), told.remove(7);
  EXPECT_FALSE(told.contains(2));
  told.clear();
  EXPECT_FALSE(told.contains(6));
}

}  // namespace
}  // namespace dovel::test
