#include "DovelServer/Relay/RelayDeviceShare.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace dovel::test {
namespace {

// A device that holds its share is refused another place; another device
// is not, and a place given back is free again.
TEST(RelayDeviceShare, ADeviceHoldsAtMostItsShareAndOthersKeepTheirs) {
  RelayDeviceShare share(2);
  std::vector<RelayDeviceShare::Place> held;
  held.push_back(*share.take("a"));
  held.push_back(*share.take("a"));
  EXPECT_FALSE(share.take("a"));
  EXPECT_TRUE(share.take("b"));
  held.pop_back();
  EXPECT_TRUE(share.take("a"));
}

}  // namespace
}  // namespace dovel::test
