#include "dovel-mcp/ToolCallPool.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <system_error>

namespace dovel {

namespace {

// A whole JSON number exactly: its sign and magnitude.
struct WholeNumber {
  bool negative = false;
  std::uint64_t magnitude = 0;

  bool operator==(const WholeNumber&) const = default;
};

// Nothing for a number with a fraction or beyond 64 bits.
std::optional<WholeNumber> wholeNumber(const boost::json::value& number) {
  if (number.is_uint64()) return WholeNumber{false, number.get_uint64()};
  if (number.is_int64()) {
    auto value = number.get_int64();
    // The magnitude of INT64_MIN does not fit an int64: negate in unsigned.
    return WholeNumber{value < 0,
                       value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value)};
  }
  double value = number.get_double();
  if (std::trunc(value) != value || std::fabs(value) >= 0x1p64) return std::nullopt;
  return WholeNumber{value < 0, static_cast<std::uint64_t>(std::fabs(value))};
}

// Numbers are one id by value (7 and 7.0), compared exactly: as doubles,
// ids past 2^53 would run together and cancel another call.
bool sameId(const boost::json::value& a, const boost::json::value& b) {
  if (!a.is_number() || !b.is_number()) return a == b;
  if (a.is_double() && b.is_double()) return a.get_double() == b.get_double();
  auto whole = wholeNumber(a);
  return whole && whole == wholeNumber(b);
}

}  // namespace

ToolCallPool::ToolCallPool(std::size_t maxRunning, std::size_t maxWaiting, std::size_t maxWaitingBytes, Hooks hooks)
    : maxRunning_(maxRunning), maxWaiting_(maxWaiting), maxWaitingBytes_(maxWaitingBytes), hooks_(std::move(hooks)) {}

ToolCallPool::~ToolCallPool() {
  waitUntilIdle();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
    threads.swap(threads_);
  }
  changed_.notify_all();
  for (auto& thread : threads) thread.join();
}

bool ToolCallPool::hasRoomLocked(std::size_t bytes) const {
  // Calls that a free thread takes at once do not wait. One call always
  // finds room, however large, so that a large request waits its turn
  // rather than forever.
  const std::size_t free = idle_ + (maxRunning_ - threads_.size());
  if (waiting_.size() < free || waiting_.empty()) return true;
  return waiting_.size() - free < maxWaiting_ && waitingBytes_ + bytes <= maxWaitingBytes_;
}

void ToolCallPool::submit(boost::json::value id, std::size_t bytes, Job run, Job noThread) {
  std::unique_lock lock(mutex_);
  if (!hasRoomLocked(bytes)) {
    hooks_.waitingForRoom();
    changed_.wait(lock, [&] { return hasRoomLocked(bytes); });
  }
  waitingBytes_ += bytes;
  waiting_.push_back({std::move(id), bytes, std::move(run)});
  changed_.notify_all();
  // Each idle thread takes one call; beyond them a new thread is started
  // while there is room for one.
  if (waiting_.size() <= idle_ || threads_.size() >= maxRunning_) return;
  try {
    threads_.push_back(hooks_.startThread([this] { work(); }));
  } catch (const std::system_error&) {
    // A thread that runs takes the call once done.
    if (!threads_.empty()) return;
    waitingBytes_ -= bytes;
    waiting_.pop_back();
    lock.unlock();
    noThread();
  }
}

void ToolCallPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    changed_.wait(lock, [this] { return ending_ || !waiting_.empty(); });
    --idle_;
    if (waiting_.empty()) return;  // the pool ends
    Job job = std::move(waiting_.front().run);
    waitingBytes_ -= waiting_.front().bytes;
    waiting_.pop_front();
    ++running_;
    changed_.notify_all();
    lock.unlock();
    job();
    job = nullptr;  // what the call held goes before the lock is taken again
    lock.lock();
    --running_;
    changed_.notify_all();
  }
}

bool ToolCallPool::cancel(const boost::json::value& id) {
  std::lock_guard lock(mutex_);
  auto found = std::find_if(waiting_.begin(), waiting_.end(), [&](const Waiting& call) { return sameId(call.id, id); });
  if (found == waiting_.end()) return false;
  waitingBytes_ -= found->bytes;
  waiting_.erase(found);
  changed_.notify_all();
  return true;
}

void ToolCallPool::waitUntilIdle() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return running_ == 0 && waiting_.empty(); });
}

}  // namespace dovel
