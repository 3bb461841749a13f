/*
 * Counts tokens as a fraction that refills lazily from the time elapsed since at_, capped at
 * burst.
 */
#include "DovelServer/Relay/RelayTokenBucket.hpp"

#include <algorithm>

namespace dovel {

double RelayTokenBucket::filled(Clock::time_point now) const {
  // A clock that steps back adds nothing.
  const auto elapsed = std::max(now - at_, Clock::duration::zero());
  const double gained = std::chrono::duration<double>(elapsed) / std::chrono::duration<double>(limits_.refill);
  return std::min(capacity(), tokens_ + gained);
}

bool RelayTokenBucket::tryTake(Clock::time_point now) {
  tokens_ = filled(now);
  // at_ never moves back, so time already counted is not counted again after the clock steps back.
  at_ = std::max(now, at_);
  if (tokens_ < 1) return false;
  tokens_ -= 1;
  return true;
}

}  // namespace dovel
