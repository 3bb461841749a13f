#include "DovelKit/Relay/RelayE2EOutbound.hpp"

#include <utility>

namespace dovel {

RelayE2EOutbound::RelayE2EOutbound(const RelayE2E::SessionId& sessionId, const RelayE2E::Key& key, std::uint64_t reqId)
    : sessionId_(sessionId), key_(key), reqId_(reqId) {}

RelayE2EOutbound::RelayE2EOutbound(RelayE2EOutbound&& other) noexcept
    : sessionId_(other.sessionId_), key_(other.key_), reqId_(other.reqId_), next_(std::exchange(other.next_, spent)) {}

std::optional<RelayE2E::Frame> RelayE2EOutbound::seal(RelayE2E::FrameType type, const Bytes& plaintext) {
  if (next_ >= spent) return std::nullopt;
  const auto counter = static_cast<std::uint32_t>(next_++);
  return RelayE2E::Frame::seal(type, sessionId_, reqId_, counter, plaintext, key_);
}

}  // namespace dovel
