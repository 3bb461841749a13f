/*
 * Runs one writer thread that waits for changes, takes the newest contents, writes them without
 * holding the lock, and then answers every waiter whose number that write covered. settled_ moves
 * up to the number the write began with, or further when a failure abandoned later changes.
 */
#include "DovelServer/Catalogue/StoreFileCommitter.hpp"

#include <algorithm>
#include <vector>

namespace dovel {

StoreFileCommitter::StoreFileCommitter(Write write, Failed failed)
    : write_(std::move(write)), failed_(std::move(failed)), writer_([this] { run(); }) {}

StoreFileCommitter::~StoreFileCommitter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // The writer loops until changes_ equals settled_, so contents still pending are written before
  // join returns.
  writer_.join();
}

std::uint64_t StoreFileCommitter::changed(std::string contents, Done done) {
  std::lock_guard lock(mutex_);
  pending_ = std::move(contents);
  ++changes_;
  waiters_.emplace(changes_, std::move(done));
  wake_.notify_all();
  return changes_;
}

std::uint64_t StoreFileCommitter::settled() {
  std::lock_guard lock(mutex_);
  return settled_;
}

StoreFileCommitter::Unwritten StoreFileCommitter::abandonUnwritten() {
  std::lock_guard lock(mutex_);
  pending_.reset();
  abandonedUpTo_ = changes_;
  return {settled_, changes_};
}

void StoreFileCommitter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return changes_ > settled_ || stopping_; });
    if (changes_ == settled_) return;  // stopping with nothing pending
    std::uint64_t upTo = changes_;
    // Every change hands over contents, so a change not yet settled has some.
    std::string contents = std::move(*pending_);
    pending_.reset();
    lock.unlock();
    const StoreChange written = write_(contents);
    if (!written && failed_) failed_(*this);
    lock.lock();
    // If a write covering up to change 5 fails while 6 and 7 are waiting, abandonUnwritten has set
    // abandonedUpTo_ to 7, so all three settle and get the failure.
    if (!written) upTo = std::max(upTo, abandonedUpTo_);
    settled_ = upTo;
    std::vector<Done> answered;
    auto end = waiters_.upper_bound(upTo);
    for (auto waiter = waiters_.begin(); waiter != end; ++waiter) answered.push_back(std::move(waiter->second));
    waiters_.erase(waiters_.begin(), end);
    lock.unlock();
    // The lock is not held here, so a Done may call changed or settled.
    for (auto& done : answered) done(written);
    lock.lock();
  }
}

}  // namespace dovel
