#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace dovel::test {

// Values that callbacks deliver on other threads, in order of arrival.
template <class T>
class EventLog {
 public:
  void add(T value) {
    std::lock_guard lock(mutex_);
    values_.push_back(std::move(value));
    arrived_.notify_all();
  }

  // The values once `count` have arrived, or those there are when the
  // (generous) patience runs out.
  std::vector<T> waitFor(std::size_t count) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, std::chrono::seconds(20), [&] { return values_.size() >= count; });
    return values_;
  }

  std::vector<T> values() {
    std::lock_guard lock(mutex_);
    return values_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<T> values_;
};

}  // namespace dovel::test
