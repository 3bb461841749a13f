#include "DovelKit/Relay/RelayControlFramer.hpp"

#include <limits>

namespace dovel {

using RelayE2E::Frame;
using RelayE2E::FrameType;

Bytes RelayControlFramer::sealOutbound(const Bytes& plaintext) {
  if (outCounter_ > std::numeric_limits<std::uint32_t>::max()) return {};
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
