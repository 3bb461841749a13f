#pragma once

#include <cstdint>
#include <optional>

#include "DovelKit/Relay/RelayE2E.hpp"
#include "DovelKit/Relay/RelayE2EFrame.hpp"

namespace dovel {

// Frames one encrypted control channel on the device: the establish frame,
// then one wsframe per message each way, with a counter per direction. No
// I/O and no lock: one caller at a time (the control-channel client).
// The one owner of the channel's outbound counter: it cannot be copied, and
// what it is moved from seals nothing, so no two framers share a count.
class RelayControlFramer {
 public:
  RelayControlFramer(RelayE2E::SessionId sessionId, RelayE2E::Key keyC2S, RelayE2E::Key keyS2C, std::uint64_t reqId)
      : sessionId_(sessionId), keyC2S_(keyC2S), keyS2C_(keyS2C), reqId_(reqId) {}
  RelayControlFramer(RelayControlFramer&& other) noexcept;
  RelayControlFramer(const RelayControlFramer&) = delete;
  RelayControlFramer& operator=(const RelayControlFramer&) = delete;

  [[nodiscard]] const RelayE2E::SessionId& sessionId() const { return sessionId_; }
  [[nodiscard]] std::uint64_t reqId() const { return reqId_; }

  // The channel's first message: an empty wsframe at counter 0.
  Bytes sealEstablish() { return sealOutbound({}); }
  // One encoded frame, without length prefix. Once 2^32 frames have gone
  // out it returns no bytes rather than reuse a nonce; the hub refuses them.
  Bytes sealOutbound(const Bytes& plaintext);
  // The plaintext of the hub's next frame in order; nothing, with the count
  // unchanged, for a frame that is out of order, of another channel or
  // type, or does not authenticate.
  std::optional<Bytes> openInbound(const Bytes& message);

 private:
  const RelayE2E::SessionId sessionId_;
  const RelayE2E::Key keyC2S_;
  const RelayE2E::Key keyS2C_;
  const std::uint64_t reqId_;
  // Wider than the wire's 32 bits, so that the end of the count is seen
  // rather than wrapped.
  static constexpr std::uint64_t spent = std::uint64_t{UINT32_MAX} + 1;
  std::uint64_t outCounter_ = 0;
  std::uint64_t inCounter_ = 0;
};

}  // namespace dovel
