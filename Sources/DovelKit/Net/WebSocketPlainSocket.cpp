#include "DovelKit/Net/WebSocketSocket.hpp"

namespace dovel {

// Builds the plain-TCP connection from WebSocketSocket over ClosingTCPStream.
std::shared_ptr<WebSocketConnection::Impl> plainWebSocket(WebSocketOptions options) {
  return std::make_shared<WebSocketSocket<ClosingTCPStream>>(std::move(options));
}

}  // namespace dovel
