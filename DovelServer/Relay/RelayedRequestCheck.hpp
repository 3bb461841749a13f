#pragma once

#include <string>
#include <string_view>

#include "DovelKit/Relay/RelayE2EMessages.hpp"

namespace dovel {

// What a relayed request may carry onto the hub's own listener.

// True when `path` starts with "/" and holds no control character or space,
// so it cannot change the request line it is written into.
bool isRelayablePath(std::string_view path);

// The headers without those holding CR, LF or NUL, the hop-by-hop ones
// (RFC 9110 section 7.6.1) and the framing ones the local request writes
// itself (Host, Content-Length).
RelayE2E::Headers relayableHeaders(const RelayE2E::Headers& headers);

// True for a relay address the uplink may use: wss, or ws to a loopback host.
bool isAllowedRelayURL(std::string_view url);

}  // namespace dovel
