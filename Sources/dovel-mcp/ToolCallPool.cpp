#include "dovel-mcp/ToolCallPool.hpp"

#include <algorithm>
#include <system_error>
#include <thread>

namespace dovel {

namespace {

bool sameId(const boost::json::value& a, const boost::json::value& b) {
  if (a.is_number() && b.is_number()) return a.to_number<double>() == b.to_number<double>();
  return a == b;
}

}  // namespace

ToolCallPool::ToolCallPool(std::size_t maxRunning, std::size_t maxWaiting, std::size_t maxWaitingBytes)
    : maxRunning_(maxRunning), maxWaiting_(maxWaiting), maxWaitingBytes_(maxWaitingBytes) {}

ToolCallPool::~ToolCallPool() { waitUntilIdle(); }

void ToolCallPool::submit(boost::json::value id, std::size_t bytes, Job run, Job noThread) {
  std::unique_lock lock(mutex_);
  if (running_ < maxRunning_) {
    ++running_;
    lock.unlock();
    try {
      std::thread([this, run = std::move(run)]() mutable { work(std::move(run)); }).detach();
      return;
    } catch (const std::system_error&) {
      lock.lock();
      --running_;
      changed_.notify_all();
      // A call already running takes it once done.
      if (running_ == 0) {
        lock.unlock();
        noThread();
        return;
      }
    }
  }
  // One call always finds room, however large, so that a large request
  // waits its turn rather than forever.
  changed_.wait(lock, [&] {
    return waiting_.empty() || (waiting_.size() < maxWaiting_ && waitingBytes_ + bytes <= maxWaitingBytes_);
  });
  waitingBytes_ += bytes;
  waiting_.push_back({std::move(id), bytes, std::move(run)});
}

void ToolCallPool::work(Job first) {
  Job job = std::move(first);
  for (;;) {
    job();
    std::lock_guard lock(mutex_);
    if (waiting_.empty()) {
      --running_;
      changed_.notify_all();
      return;
    }
    job = std::move(waiting_.front().run);
    waitingBytes_ -= waiting_.front().bytes;
    waiting_.pop_front();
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
