#include "DovelServer/Kernel/HelloBudget.hpp"

#include <gtest/gtest.h>

namespace dovel::kernel {
namespace {

// A hello being put together that counts how often it was cut.
struct Assembling {
  Assembling() {
    claim->cut = [cuts = cuts] { ++*cuts; };
  }
  std::shared_ptr<HelloBudget::Claim> claim = std::make_shared<HelloBudget::Claim>();
  std::shared_ptr<int> cuts = std::make_shared<int>(0);
};

// Claims that do not fit cut the claims that have waited longest, never the
// claimant itself; one larger than the whole budget is refused alone.
TEST(HelloBudget, AClaimThatDoesNotFitCutsTheOldest) {
  HelloBudget budget(100);
  Assembling first, second, third, fourth, huge;
  EXPECT_TRUE(budget.raise(first.claim, 40));
  EXPECT_TRUE(budget.raise(second.claim, 40));
  EXPECT_TRUE(budget.raise(third.claim, 15));
  EXPECT_EQ(budget.claimed(), 95u);
  EXPECT_TRUE(budget.raise(third.claim, 30));  // grows: the oldest gives way
  EXPECT_EQ(*first.cuts, 1);
  EXPECT_EQ(budget.claimed(), 70u);
  EXPECT_TRUE(budget.raise(second.claim, 60));  // the oldest left, grown in place
  EXPECT_EQ(budget.claimed(), 90u);
  EXPECT_TRUE(budget.raise(fourth.claim, 50));
  EXPECT_EQ(*second.cuts, 1);
  EXPECT_EQ(*third.cuts, 0);
  EXPECT_EQ(budget.claimed(), 80u);

  EXPECT_FALSE(budget.raise(huge.claim, 101));
  EXPECT_EQ(budget.claimed(), 80u);
  EXPECT_EQ(*third.cuts + *fourth.cuts, 0);

  budget.release(*first.claim);  // cut already: nothing more to give back
  budget.release(*third.claim);
  EXPECT_EQ(budget.claimed(), 50u);
  budget.release(*fourth.claim);
  EXPECT_EQ(budget.claimed(), 0u);
}

}  // namespace
}  // namespace dovel::kernel
