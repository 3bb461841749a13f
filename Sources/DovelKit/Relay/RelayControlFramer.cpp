/*
 * Seals outbound and opens inbound wsframe messages of one control channel through its two counter
 * owners; sealed frames go out encoded without a length prefix.
 */
#include "DovelKit/Relay/RelayControlFramer.hpp"

namespace dovel {

using RelayE2E::FrameType;

std::optional<Bytes> RelayControlFramer::sealOutbound(const Bytes& plaintext) {
  auto sealed = outbound_.seal(FrameType::wsframe, plaintext);
  if (!sealed) return std::nullopt;
  return sealed->encoded();
}

std::optional<Bytes> RelayControlFramer::openInbound(const Bytes& message) {
  auto opened = inbound_.open(message, {FrameType::wsframe});
  if (!opened) return std::nullopt;
  return std::move(opened->plaintext);
}

}  // namespace dovel
