/*
 * Hands out sealing counters for one request id, from 0 up to a limit, and seals each frame with
 * the next one.
 */
#include "DovelKit/Relay/RelayE2EOutbound.hpp"

#include <algorithm>
#include <utility>

namespace dovel {

RelayE2EOutbound::RelayE2EOutbound(const RelayE2E::SessionId& sessionId, const RelayE2E::Key& key, std::uint64_t reqId,
                                   std::uint64_t frames)
    : sessionId_(sessionId), key_(key), reqId_(reqId), end_(std::min(frames, RelayE2E::allCounters)) {}

RelayE2EOutbound::RelayE2EOutbound(RelayE2EOutbound&& other) noexcept
    : sessionId_(other.sessionId_),
      key_(other.key_),
      reqId_(other.reqId_),
      end_(other.end_),
      next_(std::exchange(other.next_, other.end_)) {}

std::optional<RelayE2E::Frame> RelayE2EOutbound::seal(RelayE2E::FrameType type, const Bytes& plaintext) {
  if (next_ >= end_) return std::nullopt;
  const auto counter = static_cast<std::uint32_t>(next_++);
  return RelayE2E::Frame::seal(type, sessionId_, reqId_, counter, plaintext, key_);
}

}  // namespace dovel
