#include "DovelServer/Kernel/MemoryReturn.hpp"

#include <malloc.h>

namespace dovel::kernel {

MemoryReturn::MemoryReturn(const MemoryReturnSettings& settings) : rule_(settings), thread_([this] { run(); }) {}

MemoryReturn::~MemoryReturn() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void MemoryReturn::connectionEnded() {
  bool burstWaits = false;
  {
    std::lock_guard lock(mutex_);
    const bool waitedBefore = rule_.due().has_value();
    rule_.ended(std::chrono::steady_clock::now());
    burstWaits = !waitedBefore && rule_.due();
  }
  // Later ends only move the burst's end: the thread sees them when it wakes.
  if (burstWaits) changed_.notify_all();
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
    lock.unlock();
    malloc_trim(0);
    lock.lock();
    rule_.returned(std::chrono::steady_clock::now());
  }
}

}  // namespace dovel::kernel
