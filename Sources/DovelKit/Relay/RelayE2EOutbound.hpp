#pragma once

#include <cstdint>
#include <optional>

#include "DovelKit/Relay/RelayE2E.hpp"
#include "DovelKit/Relay/RelayE2EFrame.hpp"

namespace dovel {

// The hub's frames to a device under one request id of one session, sealed
// with the session's hub-to-device key. The one owner of their counter: it
// hands each counter out once, in order, and seals nothing once all are
// spent, so no nonce repeats under the key. Only the hub end makes one, for
// a request id that has just passed its session's replay window, so each
// request id has one. Move-only (what is moved from seals nothing); used by
// one thread at a time.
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
  RelayE2EOutbound(const RelayE2E::SessionId& sessionId, const RelayE2E::Key& key, std::uint64_t reqId);

  static constexpr std::uint64_t spent = std::uint64_t{UINT32_MAX} + 1;
  RelayE2E::SessionId sessionId_;
  RelayE2E::Key key_;
  std::uint64_t reqId_;
  std::uint64_t next_ = 0;
};

}  // namespace dovel
