#pragma once

#include <cmath>
#include <optional>
#include <utility>

#include "Dovel/Shared/OpacityRamp.hpp"

namespace dovel {

// Swaps one content for another without a cross-fade: on a key change the
// shown content fades out over one leg, the content is switched while
// invisible, and the new one fades in over a second leg. Times are seconds
// on the caller's clock, which the caller passes in.
//
// A newer key during a swap cancels the older one: the opacity goes on from
// where it is towards 0, and only the newest key is shown, a full leg
// later (A → B → C never shows B). Going back to the shown key before the
// switch cancels the swap and fades the content back in (A → B → A ends
// on A without a switch). A leg that is negative or not finite counts as 0:
// the content switches at once.
template <class Key>
class SequentialFadeMachine {
 public:
  SequentialFadeMachine(Key initial, double leg) : shown_(std::move(initial)) { setLeg(leg); }

  void setLeg(double leg) { leg_ = std::isfinite(leg) && leg > 0 ? leg : 0; }
  [[nodiscard]] double leg() const { return leg_; }

  // The key the content should follow changed to `key` at `now`.
  void keyChanged(Key key, double now) {
    advance(now);
    if (key == shown_) {
      if (!pending_) return;
      pending_.reset();
      rampTo(1, now);
      return;
    }
    pending_ = std::move(key);
    switchAt_ = now + leg_;
    rampTo(0, now);
    advance(now);
  }

  // Switches the content when the fade-out has run its leg by `now`.
  void advance(double now) {
    if (!pending_ || now < switchAt_) return;
    shown_ = std::move(*pending_);
    pending_.reset();
    ramp_ = {.from = 0, .to = 1, .start = switchAt_, .duration = leg_};
  }

  // The key whose content is on screen.
  [[nodiscard]] const Key& shown() const { return shown_; }
  [[nodiscard]] double opacity(double now) const { return ramp_.at(now); }
  // Whether anything still changes after `now`.
  [[nodiscard]] bool busy(double now) const { return pending_.has_value() || !ramp_.finishedAt(now); }

 private:
  void rampTo(double target, double now) {
    ramp_ = {.from = ramp_.at(now), .to = target, .start = now, .duration = leg_};
  }

  Key shown_;
  double leg_ = 0;
  OpacityRamp ramp_;
  std::optional<Key> pending_;  // the key shown once the fade-out ends
  double switchAt_ = 0;
};

}  // namespace dovel
