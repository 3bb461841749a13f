#pragma once

#include <optional>
#include <vector>

#include "DovelKit/Relay/RelayE2EMessages.hpp"
#include "DovelKit/Relay/RelayE2EOutbound.hpp"

namespace dovel {

// The hub's sealed answer to one relayed request, as length-prefixed
// frames: the head at counter 0, then chunks, then the fin. Its counters
// come from the request's one outbound owner, and it refuses what would
// break the order, so however the answer ends (whole, streamed, a local
// failure, a cancel, a stop, a lost link) no counter is sealed twice and
// no second head follows the first. Move-only; one thread at a time.
class RelayE2EAnswer {
 public:
  explicit RelayE2EAnswer(RelayE2EOutbound outbound) : outbound_(std::move(outbound)) {}

  // The head; nothing unless it is the answer's first frame.
  std::optional<Bytes> head(int status, const RelayE2E::Headers& headers);
  // A piece of the body; nothing before the head or after the end.
  std::optional<Bytes> chunk(const Bytes& body);
  // The fin, which ends the answer; nothing before the head or after the end.
  std::optional<Bytes> fin();
  // What ends the answer after a failure (local, a cancel, a stop): a 502
  // head and its fin while no head is out; once one is, nothing: the answer
  // ends without its fin, which the device reads as a cut answer, never as
  // a normal end, and never sees a second head. Nothing once it has ended.
  std::vector<Bytes> failure();

 private:
  enum class Stage { opening, body, ended };
  std::optional<Bytes> seal(RelayE2E::FrameType type, const Bytes& plaintext);

  RelayE2EOutbound outbound_;
  Stage stage_ = Stage::opening;
};

}  // namespace dovel
