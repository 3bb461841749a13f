#pragma once

#include <cstdint>
#include <optional>

#include "DovelKit/Relay/RelayE2E.hpp"
#include "DovelKit/Relay/RelayE2EFrame.hpp"
#include "DovelKit/Relay/RelayE2EInbound.hpp"
#include "DovelKit/Relay/RelayE2EOutbound.hpp"

namespace dovel {

// Frames one encrypted control channel on the device: the establish frame,
// then one wsframe per message each way, through the channel's one owner
// of each direction's counter. No I/O and no lock: one caller at a time
// (the control-channel client). It cannot be copied, and what it is moved
// from seals and opens nothing, so no two framers share a count.
class RelayControlFramer {
 public:
  RelayControlFramer(RelayE2E::SessionId sessionId, RelayE2E::Key keyC2S, RelayE2E::Key keyS2C, std::uint64_t reqId)
      : sessionId_(sessionId), reqId_(reqId), outbound_(sessionId, keyC2S, reqId), inbound_(sessionId, keyS2C, reqId) {}
  RelayControlFramer(RelayControlFramer&&) noexcept = default;
  RelayControlFramer(const RelayControlFramer&) = delete;
  RelayControlFramer& operator=(const RelayControlFramer&) = delete;

  [[nodiscard]] const RelayE2E::SessionId& sessionId() const { return sessionId_; }
  [[nodiscard]] std::uint64_t reqId() const { return reqId_; }

  // The channel's first message: an empty wsframe at counter 0.
  std::optional<Bytes> sealEstablish() { return sealOutbound({}); }
  // One encoded frame, without length prefix; nothing once 2^32 frames have
  // gone out, rather than reuse a nonce: the channel is then spent.
  std::optional<Bytes> sealOutbound(const Bytes& plaintext);
  // The plaintext of the hub's next frame in order; nothing, with the count
  // unchanged, for a frame that is out of order, of another channel or
  // type, or does not authenticate.
  std::optional<Bytes> openInbound(const Bytes& message);

 private:
  RelayE2E::SessionId sessionId_;
  std::uint64_t reqId_;
  RelayE2EOutbound outbound_;
  RelayE2EInbound inbound_;
};

}  // namespace dovel
