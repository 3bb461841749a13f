#include "DovelServer/Hub/DescriptorLimit.hpp"

#include <gtest/gtest.h>

namespace dovel {
namespace {

// Devices get the descriptors beyond the reserve and the administration
// listener's share, but never more than the ceiling, however many the system
// allows: room for ten thousand screens with a control channel and a data
// stream each.
TEST(DescriptorLimit, DevicesGetAllButTheReserveUpToTheCeiling) {
  struct Case {
    std::size_t limit;
    std::size_t devices;
  };
  for (const auto& [limit, devices] :
       {Case{64, 44}, Case{1'024, 704}, Case{20'000, 18'592}, Case{26'408, 25'000}, Case{524'288, 25'000}}) {
    EXPECT_EQ(deviceConnectionBudget(limit), devices) << limit;
  }
  EXPECT_GE(deviceConnectionCeiling, 2u * 10'000u);
}

// The administration listener takes a sixteenth of the limit, up to its
// ceiling; both listeners full still leave the store its descriptors.
TEST(DescriptorLimit, TheAdministrationListenerGetsItsOwnShare) {
  struct Case {
    std::size_t limit;
    std::size_t admin;
  };
  for (const auto& [limit, admin] :
       {Case{8, 1}, Case{256, 16}, Case{1'024, 64}, Case{20'000, 1'024}, Case{524'288, 1'024}}) {
    EXPECT_EQ(adminConnectionBudget(limit), admin) << limit;
    EXPECT_GE(limit - deviceConnectionBudget(limit) - adminConnectionBudget(limit), std::min(limit / 4, 384ul))
        << limit;
  }
}

}  // namespace
}  // namespace dovel
