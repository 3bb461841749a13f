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

// The hub's answers to frames that carry no session (refusals, the answers
// to opens, the closes of ids it does not know), kept apart from the
// streams' frames and written a batch at a time: the link holds at most one
// batch of them ahead of an established stream's frame, however fast the
// relay sends such frames. The reader only notes each answer, in a few
// bytes; the writer spells it from a prepared frame as it goes, so an
// answer costs the reader next to nothing. Every answer noted is sent, in
// order, as soon as the link takes what is ahead of it. When the link's
// writer falls behind, the reader waits (waitForRoom) before it takes a
// frame that may need an answer, so that what the relay sends waits in its
// own buffers rather than an answer being dropped: the notes stay far below
// their bound, past which one would be dropped (its owner then forgets what
// it answered: an open is not kept). One per link. Thread-safe.
class RelaySessionlessAnswers {
 public:
  // One answer, as small as its kind allows until it is written.
  struct Answer {
    enum class Kind : std::uint8_t { opened, close, refusal, sealed };
    std::int64_t id = 0;
    Kind kind = Kind::close;
    int status = 0;                   // a refusal's head; 503 tells when to ask again
    std::vector<std::string> frames;  // sealed: the encoded frames, in order

    static Answer opened(std::int64_t id) { return {id, Kind::opened}; }
    static Answer close(std::int64_t id) { return {id, Kind::close}; }
    static Answer refusal(std::int64_t id, int status) { return {id, Kind::refusal, status}; }
    static Answer sealed(std::int64_t id, std::vector<std::string> frames) {
      return {id, Kind::sealed, 0, std::move(frames)};
    }
  };
  // Writes encoded frames in order and waits until they are written; false
  // when the link failed.
  using Write = std::function<bool(std::vector<std::string> texts)>;
  // Answers the relay may be behind by: their frames are some 3 MB, and a
  // relay that reads on is never that far behind, however fast it floods;
  // their notes hold a third of that.
  static constexpr std::size_t maxAnswers = 64 * 1024;
  // What the sealed ones (a device's busy answer, a refused channel's word)
  // may hold of that.
  static constexpr std::size_t maxSealedBytes = 1024 * 1024;
  static constexpr std::size_t batchBytes = 16 * 1024;
  // What may wait to be written before the reader holds back (see
  // waitForRoom): well under the bounds, so that the few answers one frame
  // makes, and the closes of every open still waiting for its establish
  // frame, always fit above it.
  static constexpr std::size_t roomMark = maxAnswers / 4;
  static constexpr std::size_t sealedRoomMark = maxSealedBytes / 4;

  // `retryAfter`: the seconds a busy (503) refusal tells the device to wait.
  explicit RelaySessionlessAnswers(std::string retryAfter) : retryAfter_(std::move(retryAfter)) {}

  // Notes the answer, unless past the bound or closed; false when dropped.
  bool offer(Answer answer);
  // How many answers were noted so far.
  [[nodiscard]] std::uint64_t queued();
  // Waits while more than roomMark answers, or sealed ones of more than
  // sealedRoomMark bytes, wait to be written; false when it closed or `stop`
  // was requested first.
  bool waitForRoom(std::stop_token stop);
  // Waits until the first `count` answers noted are written; false when it
  // closed or `stop` was requested first.
  bool waitWritten(std::uint64_t count, std::stop_token stop);
  // Writes what is noted until it is closed or a write fails, which closes
  // it; what is still noted is then let go.
  void run(const Write& write);
  // Wakes every wait; later answers are dropped.
  void close();

 private:
  // An answer as noted: its sealed frames, if any, wait apart.
  struct Note {
    std::int64_t id;
    int status;
    Answer::Kind kind;
  };
  // Appends the note's frames, spelt out (a sealed one's taken from
  // `sealed`); returns their bytes.
  std::size_t spell(const Note& note, std::deque<std::vector<std::string>>::iterator& sealed,
                    std::vector<std::string>& texts) const;
  static std::size_t sizeOf(const std::vector<std::string>& frames);

  const std::string retryAfter_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  // State below is protected by mutex_.
  std::deque<Note> notes_;
  std::deque<std::vector<std::string>> sealed_;  // the sealed notes' frames, in turn
  std::size_t sealedBytes_ = 0;
  std::uint64_t queued_ = 0;
  std::uint64_t written_ = 0;
  bool closed_ = false;
};

}  // namespace dovel
