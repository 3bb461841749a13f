/*
 * Queues answers as small notes under one mutex. A sealed answer's frames wait in a second deque
 * in the same order as the notes. offer adds notes. run spells them into frame texts in batches
 * and writes each batch with the lock released. One condition variable wakes those waiting for
 * room, for a written count and for work. queued_ and written_ only grow, so a count read from
 * queued can be waited on later.
 */
#include "DovelServer/Relay/RelaySessionlessAnswers.hpp"

#include <numeric>
#include <utility>

#include "DovelServer/Relay/RelayFrame.hpp"

namespace dovel {

std::size_t RelaySessionlessAnswers::sizeOf(const std::vector<std::string>& frames) {
  return std::accumulate(frames.begin(), frames.end(), std::size_t{0},
                         [](std::size_t sum, const std::string& text) { return sum + text.size(); });
}

std::size_t RelaySessionlessAnswers::spell(const Note& note, std::deque<std::vector<std::string>>::iterator& sealed,
                                           std::vector<std::string>& texts) const {
  const auto before = texts.size();
  switch (note.kind) {
    case Answer::Kind::opened:
      texts.push_back(RelayFrame::encodedBare("opened", note.id));
      break;
    case Answer::Kind::close:
      texts.push_back(RelayFrame::encodedBare("close", note.id));
      break;
    case Answer::Kind::refusal:
      // Only a 503 carries retryAfter_; any other status gets a head with empty headers.
      texts.push_back(RelayFrame::encodedRefusal(note.id, note.status, note.status == 503 ? retryAfter_ : ""));
      texts.push_back(RelayFrame::encodedBare("end", note.id));
      break;
    case Answer::Kind::sealed:
      // sealed_ holds one entry per sealed note in note order, so the shared iterator always
      // points at this note's frames.
      texts.insert(texts.end(), sealed->begin(), sealed->end());
      ++sealed;
      break;
  }
  std::size_t bytes = 0;
  // Counts only the texts this note appended: a refusal adds two, and a sealed answer adds as many
  // as it holds.
  for (auto at = before; at < texts.size(); ++at) bytes += texts[at].size();
  return bytes;
}

bool RelaySessionlessAnswers::offer(Answer answer) {
  const auto sealed = sizeOf(answer.frames);
  std::lock_guard lock(mutex_);
  if (closed_ || notes_.size() >= maxAnswers) return false;
  if (answer.kind == Answer::Kind::sealed) {
    // A first sealed answer is taken whatever its size, so one larger than the bound still passes
    // when none waits.
    if (!sealed_.empty() && sealedBytes_ + sealed > maxSealedBytes) return false;
    sealedBytes_ += sealed;
    sealed_.push_back(std::move(answer.frames));
  }
  notes_.push_back({answer.id, answer.status, answer.kind});
  ++queued_;
  changed_.notify_all();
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

bool RelaySessionlessAnswers::waitForRoom(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  const auto room = [&] { return notes_.size() <= roomMark && sealedBytes_ <= sealedRoomMark; };
  return changed_.wait(lock, stop, [&] { return closed_ || room(); }) && !closed_;
}

void RelaySessionlessAnswers::run(const Write& write) {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [&] { return closed_ || !notes_.empty(); });
    if (closed_) break;
    // Spelt off the reader, as many as one batch holds: the link takes them
    // in one write.
    std::vector<std::string> batch;
    std::size_t bytes = 0;
    auto note = notes_.begin();
    auto sealed = sealed_.begin();
    // Always takes at least one note, then adds more while the batch is under batchBytes, so the
    // last note may push it past. For example, with 15 KiB spelt, a 4 KiB sealed answer still
    // joins, giving 19 KiB.
    while (note != notes_.end() && (note == notes_.begin() || bytes < batchBytes)) {
      bytes += spell(*note++, sealed, batch);
    }
    const auto count = note - notes_.begin();
    const auto sealedCount = sealed - sealed_.begin();
    // offer can keep noting during the write; new notes go behind the taken ones, which stay at
    // the front until erased below.
    lock.unlock();
    const bool written = write(std::move(batch));
    lock.lock();
    // Room comes back only once the batch is out: the link holds one batch.
    notes_.erase(notes_.begin(), notes_.begin() + count);
    for (auto done = sealed_.begin(); done != sealed_.begin() + sealedCount; ++done) sealedBytes_ -= sizeOf(*done);
    sealed_.erase(sealed_.begin(), sealed_.begin() + sealedCount);
    // A failed write leaves written_ unchanged, so waitWritten for these answers wakes on closed
    // and returns false.
    if (!written) break;
    written_ += static_cast<std::uint64_t>(count);
    changed_.notify_all();
  }
  closed_ = true;
  notes_.clear();
  sealed_.clear();
  sealedBytes_ = 0;
  changed_.notify_all();
}

void RelaySessionlessAnswers::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  changed_.notify_all();
}

}  // namespace dovel
