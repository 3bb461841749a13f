#pragma once

#include <chrono>
#include <cstddef>

namespace dovel {

// How often some costly work may start: up to `burst` at once, then one
// more each `refill`. Starts full. Not thread-safe: its owner guards it.
class RelayTokenBucket {
 public:
  using Clock = std::chrono::steady_clock;
  struct Limits {
    std::size_t burst = 1;
    Clock::duration refill = std::chrono::seconds(1);
  };

  RelayTokenBucket(Limits limits, Clock::time_point now) : limits_(limits), tokens_(capacity()), at_(now) {}

  // Takes one and returns true, or returns false and takes nothing.
  bool tryTake(Clock::time_point now);
  // Whether it has filled up again by `now`, as if never used.
  [[nodiscard]] bool isFull(Clock::time_point now) const { return filled(now) >= capacity(); }

 private:
  [[nodiscard]] double capacity() const { return static_cast<double>(limits_.burst); }
  [[nodiscard]] double filled(Clock::time_point now) const;

  Limits limits_;
  double tokens_;
  Clock::time_point at_;  // when tokens_ was counted
};

}  // namespace dovel
