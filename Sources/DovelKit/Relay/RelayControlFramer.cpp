#include "DovelKit/Relay/RelayControlFramer.hpp"

#include <utility>

namespace dovel {

using RelayE2E::Frame;
using RelayE2E::FrameType;

RelayControlFramer::RelayControlFramer(RelayControlFramer&& other) noexcept
    : sessionId_(other.sessionId_),
      keyC2S_(other.keyC2S_),
      keyS2C_(other.keyS2C_),
      reqId_(other.reqId_),
      outCounter_(std::exchange(other.outCounter_, spent)),
      inCounter_(other.inCounter_) {}

Bytes RelayControlFramer::sealOutbound(const Bytes& plaintext) {
  if (outCounter_ >= spent) return {};
  auto counter = static_cast<std::uint32_t>(outCounter_++);
  return Frame::seal(FrameType::wsframe, sessionId_, reqId_, counter, plaintext, keyC2S_).encoded();
}

std::optional<Bytes> RelayControlFramer::openInbound(const Bytes& message) {
  auto frame = Frame::decode(message);
  if (!frame || frame->sessionId != sessionId_ || frame->reqId != reqId_ || frame->type != FrameType::wsframe ||
      frame->counter != inCounter_) {
    return std::nullopt;
  }
  auto plaintext = frame->open(keyS2C_);
  if (!plaintext) return std::nullopt;
  ++inCounter_;
  return std::move(*plaintext);
}

}  // namespace dovel
