#pragma once

// Kernel-internal: gives the heap freed by a burst of connections back to
// the system, off the I/O loops (see MemoryReturnSettings).

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <thread>

#include "DovelServer/Http/ServerOptions.hpp"

namespace dovel::kernel {

// When the next return is due, from the times connections began and ended
// and the last return; no clock of its own.
class MemoryReturnRule {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  explicit MemoryReturnRule(const MemoryReturnSettings& settings)
      : burst_(settings.burstConnections), quiet_(settings.quiet), spacing_(settings.spacing) {}

  void began() {
    ++open_;
    peak_ = std::max(peak_, open_);
    if (!isCalm()) calmSince_.reset();
  }
  void ended(TimePoint at) {
    if (open_ > 0) --open_;
    ++endedSinceReturn_;
    lastEnded_ = at;
    if (!calmSince_ && isCalm()) calmSince_ = at;
  }
  // Another part of the server freed much at `at` (a dropped relay link's
  // answers): a return is due then, within the same spacing.
  void wanted(TimePoint at) {
    if (!wantedAt_) wantedAt_ = at;
  }
  // Nothing while no burst or wish waits to be given back; otherwise the
  // burst's end or the wish, whichever comes first, and never sooner than
  // the spacing after the last return. A burst
  // is over once no connection ended for the quiet time, or once the open
  // connections have stayed well below their peak for it: a trickle of
  // connections that come and go holds little.
  std::optional<TimePoint> due() const {
    std::optional<TimePoint> over = wantedAt_;
    if (endedSinceReturn_ >= burst_) {
      TimePoint burstOver = lastEnded_ + quiet_;
      if (calmSince_) burstOver = std::min(burstOver, *calmSince_ + quiet_);
      over = over ? std::min(*over, burstOver) : burstOver;
    }
    if (!over) return std::nullopt;
    return lastReturn_ ? std::max(*over, *lastReturn_ + spacing_) : *over;
  }
  void returned(TimePoint at) {
    endedSinceReturn_ = 0;
    wantedAt_.reset();
    lastReturn_ = at;
    peak_ = open_;
    calmSince_.reset();
  }

 private:
  // A quarter of the peak or fewer open: what is left of a burst.
  bool isCalm() const { return open_ <= peak_ / 4; }

  const std::size_t burst_;
  const std::chrono::milliseconds quiet_;
  const std::chrono::milliseconds spacing_;
  std::size_t endedSinceReturn_ = 0;
  std::size_t open_ = 0;
  std::size_t peak_ = 0;  // the most open at once since the last return
  TimePoint lastEnded_{};
  std::optional<TimePoint> calmSince_;  // open have stayed calm since
  std::optional<TimePoint> lastReturn_;
  std::optional<TimePoint> wantedAt_;  // the first wish since the last return
};

// Runs the returns on a thread of its own, by MemoryReturnRule.
// Thread-safe; the destructor waits for a return under way.
class MemoryReturn {
 public:
  explicit MemoryReturn(const MemoryReturnSettings& settings);
  ~MemoryReturn();
  MemoryReturn(const MemoryReturn&) = delete;
  MemoryReturn& operator=(const MemoryReturn&) = delete;

  // A connection began or ended; cheap, for the I/O loops.
  void connectionBegan();
  void connectionEnded();
  // Another part of the server freed much (see MemoryReturnRule::wanted).
  void returnWanted();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable changed_;
  MemoryReturnRule rule_;  // protected by mutex_
  bool stopping_ = false;  // protected by mutex_
  std::thread thread_;
};

}  // namespace dovel::kernel
