#include "DovelServer/Hub/DescriptorLimit.hpp"

#include <gtest/gtest.h>

namespace dovel {
namespace {

// Devices get the descriptors beyond the reserve, but never more than the
// ceiling, however many the system allows: room for ten thousand screens
// with a control channel and a data stream each.
TEST(DescriptorLimit, DevicesGetAllButTheReserveUpToTheCeiling) {
  struct Case {
    std::size_t limit;
    std::size_t devices;
  };
  for (const auto& [limit, devices] :
       {Case{64, 48}, Case{1'024, 768}, Case{20'000, 19'616}, Case{25'384, 25'000}, Case{524'288, 25'000}}) {
    EXPECT_EQ(deviceConnectionBudget(limit), devices) << limit;
  }
  EXPECT_GE(deviceConnectionCeiling, 2u * 10'000u);
}

// The administration listener takes a quarter of what is kept from devices,
// so that both listeners full still leave the store its descriptors.
TEST(DescriptorLimit, TheAdministrationListenerGetsAShareOfTheReserve) {
  struct Case {
    std::size_t limit;
    std::size_t admin;
  };
  for (const auto& [limit, admin] : {Case{8, 1}, Case{256, 16}, Case{1'024, 64}, Case{524'288, 96}}) {
    EXPECT_EQ(adminConnectionBudget(limit), admin) << limit;
    if (limit >= 256) {
      EXPECT_GE(limit - deviceConnectionBudget(limit) - adminConnectionBudget(limit), limit / 8) << limit;
    }
  }
}

}  // namespace
}  // namespace dovel
