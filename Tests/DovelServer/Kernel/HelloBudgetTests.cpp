#include "DovelServer/Kernel/HelloBudget.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace dovel::kernel {
namespace {

// A hello being put together by a peer at `address`, which counts how often it was cut.
struct Assembling {
  explicit Assembling(std::string address = "10.0.0.1") {
    claim->address = std::move(address);
    claim->cut = [cuts = cuts] { ++*cuts; };
  }
  std::shared_ptr<HelloBudget::Claim> claim = std::make_shared<HelloBudget::Claim>();
  std::shared_ptr<int> cuts = std::make_shared<int>(0);
};

// The claims of one address that do not fit cut its own that have waited
// longest, never the claimant itself; one larger than the whole budget is
// refused alone.
TEST(HelloBudget, OneAddressCutsItsOwnOldestFirst) {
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

// One address opening claim after claim, each announcing the longest hello,
// pushes out only its own: an honest hello that came in part and waits for
// the rest keeps its claim however long the storm lasts, and grows it.
TEST(HelloBudget, APeersClaimsPushOutOnlyItsOwn) {
  constexpr std::size_t kLongest = 131'441;
  // Room for four of the storm's claims beside the honest one.
  HelloBudget budget(4 * kLongest + 1'822);
  Assembling honest("10.0.0.1");
  EXPECT_TRUE(budget.raise(honest.claim, 5));
  EXPECT_TRUE(budget.raise(honest.claim, 1'822));
  std::vector<Assembling> storm;
  storm.reserve(50);
  for (int i = 0; i < 50; ++i) {
    storm.emplace_back("10.0.0.66");
    EXPECT_TRUE(budget.raise(storm.back().claim, 5));
    EXPECT_TRUE(budget.raise(storm.back().claim, kLongest));
  }
  EXPECT_EQ(*honest.cuts, 0);
  // The storm's oldest gave way, its newest hold the rest of the budget.
  for (std::size_t i = 0; i < storm.size(); ++i) EXPECT_EQ(*storm[i].cuts, i < storm.size() - 4 ? 1 : 0) << i;
  EXPECT_EQ(budget.claimed(), 4 * kLongest + 1'822);
  EXPECT_TRUE(budget.raise(honest.claim, 1'830));
  EXPECT_EQ(*honest.cuts, 0);
  EXPECT_EQ(*storm[storm.size() - 4].cuts, 1);  // the honest hello's growth came from the storm
}

// With many addresses storming, a new honest hello makes room from the
// address that holds the most, its largest claim first; a stormer within
// its share takes room from the heaviest stormer, never from the honest
// hellos; a claim that could only push out claims of addresses holding no
// more than its own is refused.
TEST(HelloBudget, PastTheirOwnTheLargestClaimsOfTheHeaviestAddressGiveWay) {
  HelloBudget budget(1'000);
  Assembling honest("10.0.0.1");
  EXPECT_TRUE(budget.raise(honest.claim, 20));
  Assembling small("10.0.0.2"), large("10.0.0.2"), other("10.0.0.3");
  EXPECT_TRUE(budget.raise(small.claim, 100));
  EXPECT_TRUE(budget.raise(large.claim, 500));
  EXPECT_TRUE(budget.raise(other.claim, 300));
  EXPECT_EQ(budget.claimed(), 920u);

  Assembling second("10.0.0.4");  // a second honest hello
  EXPECT_TRUE(budget.raise(second.claim, 150));
  EXPECT_EQ(*large.cuts, 1);  // the heaviest address's largest claim
  EXPECT_EQ(*small.cuts + *other.cuts + *honest.cuts, 0);

  Assembling another("10.0.0.3");
  EXPECT_TRUE(budget.raise(another.claim, 240));
  EXPECT_EQ(budget.claimed(), 810u);
  Assembling stormer("10.0.0.5");  // within its share (1,000 over 5 addresses)
  EXPECT_TRUE(budget.raise(stormer.claim, 195));
  EXPECT_EQ(*other.cuts, 1);  // 10.0.0.3 held the most: its largest claim
  EXPECT_EQ(*another.cuts + *small.cuts + *honest.cuts + *second.cuts, 0);

  Assembling greedy("10.0.0.6");  // would push out claims of addresses holding less than its own
  EXPECT_TRUE(budget.raise(greedy.claim, 100));
  EXPECT_FALSE(budget.raise(greedy.claim, 700));
  EXPECT_EQ(*honest.cuts + *second.cuts + *small.cuts + *another.cuts + *stormer.cuts, 0);
  EXPECT_EQ(budget.claimed(), 705u);
}

}  // namespace
}  // namespace dovel::kernel
