/*
 * Checks the fade state machine that swaps the shown content only at zero opacity: a key change
 * fades the current content out over one leg, swaps, and fades the new content in over another.
 * play() feeds each step's key change and time, then advances and compares shown() and opacity().
 * Opacity eases rather than moving linearly, and a change in mid-fade restarts from the current
 * opacity.
 */
#include "Dovel/Shared/SequentialFadeMachine.hpp"

#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace dovel {
namespace {

// One moment of a sequence: at `time`, optionally a new key, then what
// shows. Times in seconds; the leg is 0.3 s unless a case says otherwise.
struct Step {
  double time;
  std::optional<std::string> key;
  std::string shown;
  double opacity;
};

struct Sequence {
  const char* name;
  std::vector<Step> steps;
  double leg = 0.3;
};

void play(const Sequence& sequence) {
  // Every sequence starts with "A" already shown at full opacity.
  SequentialFadeMachine<std::string> fade("A", sequence.leg);
  for (const auto& step : sequence.steps) {
    // keyChanged runs before advance, so a change and the time it lands at are checked together.
    if (step.key) fade.keyChanged(*step.key, step.time);
    fade.advance(step.time);
    EXPECT_EQ(fade.shown(), step.shown) << sequence.name << " at " << step.time;
    EXPECT_NEAR(fade.opacity(step.time), step.opacity, 1e-9) << sequence.name << " at " << step.time;
  }
}

TEST(SequentialFadeMachine, SwapsContentOnlyWhileItIsInvisible) {
  // Opacity follows smoothstep of the share of the leg left: at 0.29 s a thirtieth is left and
  // 3(1/30)² − 2(1/30)³ ≈ 0.00326. A change at 0.15 s restarts the fade out from 0.5 over a full
  // leg, so at 0.3 s it reads 0.5 × 0.5 = 0.25.
  for (const auto& sequence : std::vector<Sequence>{
           {"first display shows the key at once", {{0, {}, "A", 1}, {5, {}, "A", 1}}},
           {"A to B: out over a leg, switch, in over a leg",
            {{0, "B", "A", 1},
             {0.15, {}, "A", 0.5},
             {0.29, {}, "A", 0.0032592592592593},
             {0.3, {}, "B", 0},
             {0.45, {}, "B", 0.5},
             {0.6, {}, "B", 1},
             {9, {}, "B", 1}}},
           {"the same key again changes nothing", {{0, "A", "A", 1}, {0.1, {}, "A", 1}}},
           {"A, B, C: B is never shown and C comes a full leg after its change",
            {{0, "B", "A", 1},
             {0.15, "C", "A", 0.5},
             {0.3, {}, "A", 0.25},
             {0.449, {}, "A", 0.0000166296296297},
             {0.45, {}, "C", 0},
             {0.75, {}, "C", 1}}},
           {"A, B, A: the swap is called off and A fades back in",
            {{0, "B", "A", 1}, {0.15, "A", "A", 0.5}, {0.3, {}, "A", 0.75}, {0.45, {}, "A", 1}, {2, {}, "A", 1}}},
           {"a change while fading in fades out from where it is",
            {{0, "B", "A", 1}, {0.45, "C", "B", 0.5}, {0.6, {}, "B", 0.25}, {0.75, {}, "C", 0}, {1.05, {}, "C", 1}}},
           {"back to the shown key while fading in lets the fade finish",
            {{0, "B", "A", 1}, {0.45, "B", "B", 0.5}, {0.6, {}, "B", 1}}},
           {"leg 0 switches at once", {{0, "B", "B", 1}, {0, "C", "C", 1}}, 0},
       }) {
    play(sequence);
  }
}

TEST(SequentialFadeMachine, ALegThatIsNegativeOrNotFiniteSwitchesAtOnce) {
  for (double leg : {-1.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    SequentialFadeMachine<std::string> fade("A", leg);
    // Any negative or non-finite leg is stored as 0.
    EXPECT_EQ(fade.leg(), 0);
    fade.keyChanged("B", 10);
    EXPECT_EQ(fade.shown(), "B");
    EXPECT_EQ(fade.opacity(10), 1);
    EXPECT_FALSE(fade.busy(10));
  }
}

TEST(SequentialFadeMachine, IsBusyUntilTheFadeInEnds) {
  SequentialFadeMachine<int> fade(0, 0.3);
  EXPECT_FALSE(fade.busy(0));
  fade.keyChanged(1, 0);
  // Busy spans the fade out and the fade in: until 0.6 s for a change at 0 with a 0.3 s leg.
  EXPECT_TRUE(fade.busy(0.3));
  fade.advance(0.3);
  EXPECT_TRUE(fade.busy(0.59));
  EXPECT_FALSE(fade.busy(0.6));
}

}  // namespace
}  // namespace dovel
