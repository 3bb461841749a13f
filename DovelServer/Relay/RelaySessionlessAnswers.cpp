#include "DovelServer/Relay/RelaySessionlessAnswers.hpp"

#include <numeric>
#include <utility>

namespace dovel {

namespace {

std::size_t sizeOf(const std::vector<std::string>& frames) {
  return std::accumulate(frames.begin(), frames.end(), std::size_t{0},
                         [](std::size_t sum, const std::string& text) { return sum + text.size(); });
}

}  // namespace

void RelaySessionlessAnswers::addLocked(std::vector<std::string> frames, std::size_t bytes) {
  bytes_ += bytes;
  queued_ += frames.size();
  for (auto& text : frames) frames_.push_back(std::move(text));
  changed_.notify_all();
}

bool RelaySessionlessAnswers::offer(std::vector<std::string> frames) {
  const auto bytes = sizeOf(frames);
  std::lock_guard lock(mutex_);
  if (closed_ || !fits(bytes)) return false;
  addLocked(std::move(frames), bytes);
  return true;
}

std::uint64_t RelaySessionlessAnswers::queued() {
  std::lock_guard lock(mutex_);
  return queued_;
}

bool RelaySessionlessAnswers::waitWritten(std::uint64_t count, std::stop_token stop) {
  std::unique_lock lock(mutex_);
  return changed_.wait(lock, stop, [&] { return closed_ || written_ >= count; }) && written_ >= count;
}

void RelaySessionlessAnswers::run(const Write& write) {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [&] { return closed_ || !frames_.empty(); });
    if (closed_) break;
    std::vector<std::string> batch;
    std::size_t batchSize = 0;
    while (!frames_.empty() && (batch.empty() || batchSize + frames_.front().size() <= batchBytes)) {
      batchSize += frames_.front().size();
      batch.push_back(std::move(frames_.front()));
      frames_.pop_front();
    }
    const auto count = batch.size();
    lock.unlock();
    const bool written = write(std::move(batch));
    lock.lock();
    // Room comes back only once the batch is out: the link holds one batch.
    bytes_ -= batchSize;
    if (!written) break;
    written_ += count;
    changed_.notify_all();
  }
  closed_ = true;
  frames_.clear();
  bytes_ = 0;
  changed_.notify_all();
}

void RelaySessionlessAnswers::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  changed_.notify_all();
}

}  // namespace dovel
