#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "Dovel/Core/ControllerRuntime.hpp"

namespace dovel::test {

// A runtime driven by the test: the test thread is the controller's thread,
// background work runs there too when the test drains, and time moves only
// when the test advances it. Posts may come from any thread (the hub's).
class ManualRuntime final : public ControllerRuntime {
 public:
  void post(Work work) override {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(work));
    }
    arrived_.notify_all();
  }
  void background(Work work) override { post(std::move(work)); }

  TimerId after(std::chrono::milliseconds delay, Work work) override {
    timers_.push_back({elapsed_ + delay, nextTimer_, delay, std::move(work)});
    return nextTimer_++;
  }
  void cancel(TimerId timer) override {
    std::erase_if(timers_, [timer](const Timer& pending) { return pending.id == timer; });
  }
  [[nodiscard]] double now() const override { return startedAt_ + elapsedMs_.load() / 1000.0; }

  // Runs posted work until none is left.
  void drain() {
    while (true) {
      Work work;
      {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return;
        work = std::move(queue_.front());
        queue_.pop_front();
      }
      work();
    }
  }

  // Moves the clock forward by `by`, firing the timers that fall due in
  // order of their due time and draining after each.
  void advance(std::chrono::milliseconds by) {
    drain();
    const auto until = elapsed_ + by;
    while (true) {
      auto next = std::min_element(timers_.begin(), timers_.end(),
                                   [](const Timer& a, const Timer& b) { return a.due < b.due; });
      if (next == timers_.end() || next->due > until) break;
      Timer due = std::move(*next);
      timers_.erase(next);
      setElapsed(due.due);
      due.work();
      drain();
    }
    setElapsed(until);
  }

  // Drains, and waits for work posted from other threads, until `done`
  // holds; false when it still does not after `deadline` of real time.
  template <class Predicate>
  bool waitUntil(Predicate done, std::chrono::seconds deadline = std::chrono::seconds(30)) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (true) {
      drain();
      if (done()) return true;
      std::unique_lock lock(mutex_);
      if (!arrived_.wait_until(lock, until, [this] { return !queue_.empty(); })) return false;
    }
  }

  // The delays of the timers not yet fired, in the order they were set.
  [[nodiscard]] std::vector<std::chrono::milliseconds> pendingDelays() const {
    std::vector<std::chrono::milliseconds> delays;
    for (const auto& timer : timers_) delays.push_back(timer.delay);
    return delays;
  }

 private:
  struct Timer {
    std::chrono::milliseconds due;
    TimerId id;
    std::chrono::milliseconds delay;
    Work work;
  };

  void setElapsed(std::chrono::milliseconds value) {
    elapsed_ = value;
    elapsedMs_ = value.count();
  }

  const double startedAt_ = 1'700'000'000;
  std::chrono::milliseconds elapsed_{0};
  std::atomic<std::int64_t> elapsedMs_{0};
  std::vector<Timer> timers_;
  TimerId nextTimer_ = 1;

  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Work> queue_;  // protected by mutex_
};

}  // namespace dovel::test
