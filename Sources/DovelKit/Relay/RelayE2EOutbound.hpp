#pragma once

#include <cstdint>
#include <optional>

#include "DovelKit/Relay/RelayE2E.hpp"
#include "DovelKit/Relay/RelayE2EFrame.hpp"

namespace dovel {

// The frames one end sends under one request id of one session, sealed
// with the key of their direction: the hub's answer or control frames, the
// device's control frames, or the device's one request frame. The one
// owner of their counter, and the only way to seal: it hands each counter
// out once, in order, and seals nothing once all are spent, so no nonce
// repeats under the key. Made only by the ends that draw or accept the
// request id (the hub end once the id has passed its session's replay
// window, the device session and its control framer for an id just drawn),
// so each request id has one. Move-only (what is moved from seals nothing);
// used by one thread at a time.
class RelayE2EOutbound {
 public:
  RelayE2EOutbound(RelayE2EOutbound&& other) noexcept;
  RelayE2EOutbound(const RelayE2EOutbound&) = delete;
  RelayE2EOutbound& operator=(const RelayE2EOutbound&) = delete;

  // `plaintext` sealed as `type` at the next counter; nothing once spent.
  std::optional<RelayE2E::Frame> seal(RelayE2E::FrameType type, const Bytes& plaintext);
  // The counter the next frame takes, which is the number sealed so far.
  [[nodiscard]] std::uint64_t nextCounter() const { return next_; }

 private:
  friend class RelayE2EPeer;
  friend class RelayE2ESession;
  friend class RelayControlFramer;
  // At most `frames` frames, from counter 0.
  RelayE2EOutbound(const RelayE2E::SessionId& sessionId, const RelayE2E::Key& key, std::uint64_t reqId,
                   std::uint64_t frames = RelayE2E::allCounters);

  RelayE2E::SessionId sessionId_;
  RelayE2E::Key key_;
  std::uint64_t reqId_;
  std::uint64_t end_;
  std::uint64_t next_ = 0;
};

}  // namespace dovel
