// A tile's bird on a hand-moved clock: what a pulse does, and how an open
// menu holds it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "Dovel/Devices/BirdPulseState.hpp"
#include "Dovel/Shared/MenuTracker.hpp"

namespace dovel::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Delayed steps in order of their due time, run as the test moves time.
class HandClock {
 public:
  // Returns a scheduler that only records each step with its due time, now plus the delay. Nothing
  // runs until advance().
  BirdPulseState::Schedule schedule() {
    return [this](std::chrono::milliseconds delay, BirdPulseState::Step step) {
      pending_.push_back({now_ + delay, std::move(step)});
    };
  }
  // Runs every step due at or before now + by, earliest first; on equal due times min_element
  // picks the step scheduled first. The clock is set to each step's due time before the step runs,
  // so a step it schedules is timed from there and runs in this same advance if it falls within
  // the window.
  void advance(std::chrono::milliseconds by) {
    const auto until = now_ + by;
    while (true) {
      auto next = std::min_element(pending_.begin(), pending_.end(),
                                   [](const auto& a, const auto& b) { return a.due < b.due; });
      if (next == pending_.end() || next->due > until) break;
      // The step is moved out and erased before it runs, because running it may push onto pending_
      // and invalidate the iterator.
      auto step = std::move(next->step);
      now_ = next->due;
      pending_.erase(next);
      step();
    }
    // After the last due step, time still moves to the full target.
    now_ = until;
  }

 private:
  struct Pending {
    std::chrono::milliseconds due;
    BirdPulseState::Step step;
  };
  std::chrono::milliseconds now_{0};
  std::vector<Pending> pending_;
};

// The bird belongs to device "kitchen" and schedules on the hand clock. MenuTracker is one shared
// instance, so TearDown closes any menu a test left open before the next test runs.
class BirdPulse : public ::testing::Test {
 protected:
  BirdPulse() {
    bird.setDeviceId("kitchen");
    bird.useSchedule(clock.schedule());
  }
  void TearDown() override {
    while (MenuTracker::shared().anyOpen()) MenuTracker::shared().ended();
  }

  HandClock clock;
  BirdPulseState bird;
};

// Ids are compared exactly, so "desk" and "Kitchen" leave the bird still. A non-ringing pulse of
// its own device beats for exactly 180 ms and adds no ring.
TEST_F(BirdPulse, APulseSwellsTheBirdOfItsOwnDeviceOnlyAndRingsOnlyWhenAsked) {
  bird.chirp("desk", true);
  bird.chirp("Kitchen", true);
  EXPECT_FALSE(bird.beating()) << "other devices, compared exactly";
  EXPECT_THAT(bird.rippleIds(), IsEmpty());

  bird.chirp("kitchen", false);
  EXPECT_TRUE(bird.beating());
  EXPECT_THAT(bird.rippleIds(), IsEmpty());
  clock.advance(179ms);
  EXPECT_TRUE(bird.beating());
  clock.advance(1ms);
  EXPECT_FALSE(bird.beating());
}

// Each ring lives 700 ms from its own pulse. Pulses at 0 and 300 ms give rings 1 and 2; ring 1
// goes at 700 ms and ring 2 at 1,000 ms. The next ring gets id 3.
TEST_F(BirdPulse, EachRingingPulseAddsARingWithTheNextIdThatGoesAfterItsOwnLifetime) {
  bird.chirp("kitchen", true);
  clock.advance(300ms);
  bird.chirp("kitchen", true);
  EXPECT_THAT(bird.rippleIds(), ElementsAre(1, 2));
  clock.advance(400ms);
  EXPECT_THAT(bird.rippleIds(), ElementsAre(2)) << "the first ring went 0.7 s after its own pulse";
  clock.advance(300ms);
  EXPECT_THAT(bird.rippleIds(), IsEmpty());
  bird.chirp("kitchen", true);
  EXPECT_THAT(bird.rippleIds(), ElementsAre(3)) << "ids are never reused";
}

// A pulse that arrives while a menu is open leaves no beat or ring, even after the menu closes.
TEST_F(BirdPulse, APulseWhileAMenuIsOpenIsDroppedForGood) {
  MenuTracker::shared().began();
  bird.chirp("kitchen", true);
  MenuTracker::shared().ended();
  clock.advance(2s);
  EXPECT_FALSE(bird.beating());
  EXPECT_THAT(bird.rippleIds(), IsEmpty());
}

TEST_F(BirdPulse, EndStepsDueWhileAMenuIsOpenWaitForTheFirstTryAfterItCloses) {
  bird.chirp("kitchen", true);
  MenuTracker::shared().began();
  // The settling step tried at 180 ms and every 0.2 s since; the ring's at 700 and 900 ms.
  clock.advance(980ms);
  EXPECT_TRUE(bird.beating()) << "held while the menu is open";
  EXPECT_THAT(bird.rippleIds(), ElementsAre(1));
  MenuTracker::shared().ended();
  // The menu closed at 980 ms. The ring's tries are at 700, 900 and 1,100 ms, so it goes only at
  // the last.
  clock.advance(119ms);
  EXPECT_THAT(bird.rippleIds(), ElementsAre(1)) << "the ring's next try is at 1,100 ms";
  clock.advance(1ms);
  EXPECT_THAT(bird.rippleIds(), IsEmpty());
  clock.advance(79ms);
  EXPECT_TRUE(bird.beating()) << "the settling's next try is at 1,180 ms";
  clock.advance(1ms);
  EXPECT_FALSE(bird.beating());
}

// An end with no open menu leaves the depth at 0. Each begin adds one, so a submenu makes the
// depth 2, and two ends close both.
TEST(MenuTracking, AnEndWithoutABeginLeavesTheDepthAtZero) {
  auto& tracker = MenuTracker::shared();
  ASSERT_EQ(tracker.depth(), 0);
  tracker.ended();
  EXPECT_EQ(tracker.depth(), 0);
  tracker.began();
  tracker.began();
  EXPECT_EQ(tracker.depth(), 2) << "a submenu counts on its own";
  tracker.ended();
  tracker.ended();
  EXPECT_FALSE(tracker.anyOpen());
}

}  // namespace
}  // namespace dovel::test
