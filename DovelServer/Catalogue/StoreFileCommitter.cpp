#include "DovelServer/Catalogue/StoreFileCommitter.hpp"

#include <future>
#include <vector>

namespace dovel {

StoreFileCommitter::StoreFileCommitter(Write write) : write_(std::move(write)), writer_([this] { run(); }) {}

StoreFileCommitter::~StoreFileCommitter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  writer_.join();
}

std::uint64_t StoreFileCommitter::changed(std::optional<std::string> contents) {
  std::lock_guard lock(mutex_);
  if (contents) pending_ = std::move(contents);
  ++changes_;
  wake_.notify_all();
  return changes_;
}

void StoreFileCommitter::whenWritten(std::uint64_t change, std::function<void()> done) {
  {
    std::lock_guard lock(mutex_);
    if (change > written_) {
      waiters_.emplace(change, std::move(done));
      return;
    }
  }
  done();
}

void StoreFileCommitter::waitWritten(std::uint64_t change) {
  std::promise<void> written;
  auto future = written.get_future();
  whenWritten(change, [&written] { written.set_value(); });
  future.wait();
}

void StoreFileCommitter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return changes_ > written_ || stopping_; });
    if (changes_ == written_) return;  // stopping with nothing pending
    const std::uint64_t upTo = changes_;
    auto contents = std::move(pending_);
    pending_.reset();
    lock.unlock();
    if (contents) write_(*contents);
    lock.lock();
    written_ = upTo;
    std::vector<std::function<void()>> answered;
    auto end = waiters_.upper_bound(upTo);
    for (auto waiter = waiters_.begin(); waiter != end; ++waiter) answered.push_back(std::move(waiter->second));
    waiters_.erase(waiters_.begin(), end);
    lock.unlock();
    for (auto& done : answered) done();
    lock.lock();
  }
}

}  // namespace dovel
