/*
 * Runs malloc_trim on a thread of its own whenever MemoryReturnRule says a return is due. The I/O
 * loops report connections and wishes under the mutex, and wake the thread only when the due time
 * moves earlier.
 */
#include "DovelServer/Kernel/MemoryReturn.hpp"

#include <malloc.h>

namespace dovel::kernel {

// thread_ is declared last, so the mutex, rule and flag exist before run() starts.
MemoryReturn::MemoryReturn(const MemoryReturnSettings& settings) : rule_(settings), thread_([this] { run(); }) {}

MemoryReturn::~MemoryReturn() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void MemoryReturn::connectionBegan() {
  std::lock_guard lock(mutex_);
  rule_.began();
}

void MemoryReturn::connectionEnded() {
  bool sooner = false;
  {
    std::lock_guard lock(mutex_);
    const auto before = rule_.due();
    rule_.ended(std::chrono::steady_clock::now());
    const auto after = rule_.due();
    sooner = after && (!before || *after < *before);
  }
  // Ends that only put the return off are seen when the thread wakes.
  if (sooner) changed_.notify_all();
}

void MemoryReturn::returnWanted() {
  {
    std::lock_guard lock(mutex_);
    rule_.wanted(std::chrono::steady_clock::now());
  }
  changed_.notify_all();
}

void MemoryReturn::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    const auto due = rule_.due();
    if (!due) {
      changed_.wait(lock);
      continue;
    }
    if (std::chrono::steady_clock::now() < *due) {
      changed_.wait_until(lock, *due);
      continue;
    }
    // Unlocked during the trim, so loops reporting connections never wait on it.
    lock.unlock();
    malloc_trim(0);
    lock.lock();
    // Timed after the trim, so the spacing counts from its end.
    rule_.returned(std::chrono::steady_clock::now());
  }
}

}  // namespace dovel::kernel
