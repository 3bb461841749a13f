#pragma once

// Kernel-internal: gives the heap freed by a burst of connections back to
// the system, off the I/O loops (see MemoryReturnSettings).

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <thread>

#include "DovelServer/Http/ServerOptions.hpp"

namespace dovel::kernel {

// When the next return is due, from the times connections ended and the
// last return; no clock of its own.
class MemoryReturnRule {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  explicit MemoryReturnRule(const MemoryReturnSettings& settings)
      : burst_(settings.burstConnections), quiet_(settings.quiet), spacing_(settings.spacing) {}

  void ended(TimePoint at) {
    ++endedSinceReturn_;
    lastEnded_ = at;
  }
  // Nothing while no burst waits to be given back; otherwise the burst's
  // end (no connection ended for the quiet time), and never sooner than the
  // spacing after the last return.
  std::optional<TimePoint> due() const {
    if (endedSinceReturn_ < burst_) return std::nullopt;
    const TimePoint over = lastEnded_ + quiet_;
    return lastReturn_ ? std::max(over, *lastReturn_ + spacing_) : over;
  }
  void returned(TimePoint at) {
    endedSinceReturn_ = 0;
    lastReturn_ = at;
  }

 private:
  const std::size_t burst_;
  const std::chrono::milliseconds quiet_;
  const std::chrono::milliseconds spacing_;
  std::size_t endedSinceReturn_ = 0;
  TimePoint lastEnded_{};
  std::optional<TimePoint> lastReturn_;
};

// Runs the returns on a thread of its own, by MemoryReturnRule.
// Thread-safe; the destructor waits for a return under way.
class MemoryReturn {
 public:
  explicit MemoryReturn(const MemoryReturnSettings& settings);
  ~MemoryReturn();
  MemoryReturn(const MemoryReturn&) = delete;
  MemoryReturn& operator=(const MemoryReturn&) = delete;

  // A connection ended; cheap, for the I/O loops.
  void connectionEnded();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable changed_;
  MemoryReturnRule rule_;  // protected by mutex_
  bool stopping_ = false;  // protected by mutex_
  std::thread thread_;
};

}  // namespace dovel::kernel
