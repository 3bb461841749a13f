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

// With many addresses storming big announcements, a new honest hello makes
// room from the address that holds the most, its largest claim first; a
// stormer within its share takes room from the heaviest stormer, never from
// the honest hellos; a big claim that could only push out claims of
// addresses holding no more than its own is refused.
TEST(HelloBudget, PastTheirOwnTheLargestClaimsOfTheHeaviestAddressGiveWay) {
  HelloBudget budget(100'000);
  Assembling honest("10.0.0.1");
  EXPECT_TRUE(budget.raise(honest.claim, 2'000));
  Assembling small("10.0.0.2"), large("10.0.0.2"), other("10.0.0.3");
  EXPECT_TRUE(budget.raise(small.claim, 10'000));
  EXPECT_TRUE(budget.raise(large.claim, 50'000));
  EXPECT_TRUE(budget.raise(other.claim, 30'000));
  EXPECT_EQ(budget.claimed(), 92'000u);

  Assembling second("10.0.0.4");  // a second honest hello
  EXPECT_TRUE(budget.raise(second.claim, 15'000));
  EXPECT_EQ(*large.cuts, 1);  // the heaviest address's largest claim
  EXPECT_EQ(*small.cuts + *other.cuts + *honest.cuts, 0);

  Assembling another("10.0.0.3");
  EXPECT_TRUE(budget.raise(another.claim, 24'000));
  EXPECT_EQ(budget.claimed(), 81'000u);
  Assembling stormer("10.0.0.5");  // within its share (100,000 over 5 addresses)
  EXPECT_TRUE(budget.raise(stormer.claim, 19'500));
  EXPECT_EQ(*other.cuts, 1);  // 10.0.0.3 held the most: its largest claim
  EXPECT_EQ(*another.cuts + *small.cuts + *honest.cuts + *second.cuts, 0);

  Assembling greedy("10.0.0.6");  // would push out claims of addresses holding less than its own
  EXPECT_TRUE(budget.raise(greedy.claim, 10'000));
  EXPECT_FALSE(budget.raise(greedy.claim, 70'000));
  EXPECT_EQ(*honest.cuts + *second.cuts + *small.cuts + *another.cuts + *stormer.cuts, 0);
  EXPECT_EQ(budget.claimed(), 70'500u);
}

// The budget works out whom it would cut before it cuts: only when the
// claimant then fits. A claim refused changes nothing else: no claim is
// cut for room that then stays unused.
TEST(HelloBudget, AClaimCutsOthersOnlyWhenItThenFits) {
  struct Case {
    const char* what;
    std::size_t scale;  // of the budget and every claim
    bool kept;
    int cutsOfTheFirstAddress;
    std::size_t claimedAfter;
  };
  // 10.0.0.1 claims 300 and 250, 10.0.0.2 claims 440, then 10.0.0.4 raises 440, in a budget of 1,000.
  for (const Case& row : {
           // Big claims: the heaviest address's largest would give way, and then the claimant still does not fit.
           Case{"big claims", 100, false, 0, 99'000},
           // A device's hellos: the older claims of other addresses give way, oldest first, and then it fits.
           Case{"small claims", 1, true, 2, 880},
       }) {
    SCOPED_TRACE(row.what);
    HelloBudget budget(1'000 * row.scale);
    Assembling first("10.0.0.1"), second("10.0.0.1"), third("10.0.0.2"), newcomer("10.0.0.4");
    EXPECT_TRUE(budget.raise(first.claim, 300 * row.scale));
    EXPECT_TRUE(budget.raise(second.claim, 250 * row.scale));
    EXPECT_TRUE(budget.raise(third.claim, 440 * row.scale));
    EXPECT_EQ(budget.raise(newcomer.claim, 440 * row.scale), row.kept);
    EXPECT_EQ(*first.cuts + *second.cuts, row.cutsOfTheFirstAddress);
    EXPECT_EQ(*third.cuts + *newcomer.cuts, 0);
    EXPECT_EQ(budget.claimed(), row.claimedAfter);
  }
}

// Many addresses each stalling a hello that announces a little less than an
// honest one's fill the budget: the honest hello, whole or in pieces, takes
// the room of the oldest stalled claims, and a stormer that comes later
// takes it from the older stalled claims, never from the honest hello, which
// is bigger than each of theirs: being the biggest claim is no ground to
// refuse it, nor to cut it for the next stormer.
TEST(HelloBudget, AnHonestHelloTakesTheRoomOfOlderStalledClaims) {
  constexpr std::size_t kStalled = 1'850;
  constexpr std::size_t kHonest = 1'859;
  constexpr int kStormers = 16;
  for (const auto hello : {HelloBudget::Hello::whole, HelloBudget::Hello::assembling}) {
    SCOPED_TRACE(hello == HelloBudget::Hello::whole ? "whole" : "in pieces");
    HelloBudget budget(kStormers * kStalled + 100);
    // A device's whole hello that waits for a place, older than the storm:
    // claims that wait for their peer give way before it.
    Assembling waiting("10.0.0.9");
    EXPECT_TRUE(budget.raise(waiting.claim, kStalled, HelloBudget::Hello::whole));
    std::vector<Assembling> storm;
    storm.reserve(3 * kStormers);
    const auto stall = [&] {
      storm.emplace_back("10.1.0." + std::to_string(storm.size()));
      return budget.raise(storm.back().claim, kStalled);
    };
    for (int i = 0; i < kStormers; ++i) EXPECT_TRUE(stall());
    EXPECT_EQ(*storm.front().cuts, 1);  // the budget was full: the storm's oldest gave way to its newest

    Assembling honest("10.0.0.1");
    EXPECT_TRUE(budget.raise(honest.claim, kHonest, hello));
    EXPECT_EQ(*storm[1].cuts, 1);
    // Later stormers take the room of the claims older than the honest one.
    for (int i = 0; i < kStormers - 2; ++i) EXPECT_TRUE(stall());
    EXPECT_EQ(*honest.cuts + *waiting.cuts, 0);
    EXPECT_TRUE(budget.raise(honest.claim, kHonest, HelloBudget::Hello::whole));  // the rest of it came
    EXPECT_EQ(*honest.cuts + *waiting.cuts, 0);
    for (std::size_t i = 0; i < storm.size(); ++i) EXPECT_EQ(*storm[i].cuts, i < kStormers ? 1 : 0) << i;
    // The waiting hello's, the honest one's and the storm's.
    EXPECT_EQ(budget.claimed(), kStalled + kHonest + (kStormers - 2) * kStalled);
  }
}

// Many addresses each stalling a hello bigger than a device sends take no
// room by age, so they cannot churn the budget past an honest hello: once
// the budget is full theirs are refused, and an honest hello that waits for
// its rest is never cut, however many come after it; a new honest hello
// takes its room from them by size.
TEST(HelloBudget, AddressesStallingBiggerHellosTakeNoRoomByAge) {
  constexpr std::size_t kBig = 16'389;  // a record of 16 KiB, its hello filling it
  constexpr std::size_t kHonest = 1'859;
  HelloBudget budget(4 * kBig + kHonest);
  std::vector<Assembling> storm;
  storm.reserve(12);
  const auto stall = [&] {
    storm.emplace_back("10.1.0." + std::to_string(storm.size()));
    return budget.raise(storm.back().claim, kBig);
  };
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(stall());
  Assembling waiting("10.0.0.1");
  EXPECT_TRUE(budget.raise(waiting.claim, kHonest));
  for (int i = 0; i < 8; ++i) EXPECT_FALSE(stall());
  EXPECT_EQ(*waiting.cuts, 0);

  Assembling honest("10.0.0.2");
  EXPECT_TRUE(budget.raise(honest.claim, kHonest, HelloBudget::Hello::whole));
  EXPECT_EQ(*storm.front().cuts, 1);
  EXPECT_EQ(*waiting.cuts, 0);
  EXPECT_EQ(budget.claimed(), 3 * kBig + 2 * kHonest);
}

}  // namespace
}  // namespace dovel::kernel
