#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

namespace dovel {

// The hub's answers to frames that carry no session yet (refusals, and the
// answers to opens), kept apart from the streams' frames and written a
// batch at a time: the link holds at most one batch of them ahead of an
// established stream's frame, however fast the relay sends such frames.
// Bounded by bytes: an answer past the bound is dropped, and its owner
// forgets what it answered (an open is not kept), so that the reader that
// queues them never waits for the link. A reader that waited could hold up
// a relay whose own reading waits on its writes, and the link would go for
// every device. One per link. Thread-safe.
class RelaySessionlessAnswers {
 public:
  // Writes encoded frames in order and waits until they are written; false
  // when the link failed.
  using Write = std::function<bool(std::vector<std::string> texts)>;
  // Some twenty thousand answers: a relay that reads on keeps up with any
  // flood it sends; one that stops reading loses answers, never the link.
  static constexpr std::size_t maxBytes = 1024 * 1024;
  static constexpr std::size_t batchBytes = 16 * 1024;

  // Queues one answer's frames, unless they do not fit or it is closed;
  // false when dropped.
  bool offer(std::vector<std::string> frames);
  // How many frames were queued so far.
  [[nodiscard]] std::uint64_t queued();
  // Waits until the first `count` frames queued are written; false when
  // it closed or `stop` was requested first.
  bool waitWritten(std::uint64_t count, std::stop_token stop);
  // Writes what is queued until it is closed or a write fails, which
  // closes it; queued frames are then let go.
  void run(const Write& write);
  // Wakes every wait; later frames are dropped.
  void close();

 private:
  bool fits(std::size_t bytes) const { return bytes_ == 0 || bytes_ + bytes <= maxBytes; }  // requires mutex_
  void addLocked(std::vector<std::string> frames, std::size_t bytes);                       // requires mutex_

  std::mutex mutex_;
  std::condition_variable_any changed_;
  // State below is protected by mutex_.
  std::deque<std::string> frames_;
  std::size_t bytes_ = 0;
  std::uint64_t queued_ = 0;
  std::uint64_t written_ = 0;
  bool closed_ = false;
};

}  // namespace dovel
