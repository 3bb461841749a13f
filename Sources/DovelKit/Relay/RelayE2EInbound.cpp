/*
 * Checks and opens incoming frames of one request id in counter order. Each frame is decoded and
 * matched to the session, the request id and the allowed types, then checked against the next
 * counter, and only then decrypted. The counter advances only after a frame authenticates.
 */
#include "DovelKit/Relay/RelayE2EInbound.hpp"

#include <algorithm>
#include <utility>

namespace dovel {

using RelayE2E::Failure;

RelayE2EInbound::RelayE2EInbound(RelayE2EInbound&& other) noexcept
    : sessionId_(other.sessionId_),
      key_(other.key_),
      reqId_(other.reqId_),
      next_(std::exchange(other.next_, RelayE2E::allCounters)) {}

Expected<RelayE2EInbound::Opened, Failure> RelayE2EInbound::open(const Bytes& encoded,
                                                                 std::initializer_list<RelayE2E::FrameType> types) {
  auto frame = RelayE2E::Frame::decode(encoded);
  if (!frame) return frame.error();
  if (frame->sessionId != sessionId_ || frame->reqId != reqId_ ||
      std::find(types.begin(), types.end(), frame->type) == types.end()) {
    return Failure::badFrame;
  }
  // Wider than the wire's counter, so that the end of the count is seen
  // rather than wrapped to 0.
  if (next_ >= RelayE2E::allCounters || frame->counter != next_) return Failure::counterGap;
  auto plaintext = frame->open(key_);
  if (!plaintext) return plaintext.error();
  ++next_;
  return Opened{frame->type, frame->counter, std::move(*plaintext)};
}

}  // namespace dovel
