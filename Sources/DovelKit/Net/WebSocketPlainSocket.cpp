#include "DovelKit/Net/WebSocketSocket.hpp"

namespace dovel {

std::shared_ptr<WebSocketConnection::Impl> plainWebSocket(WebSocketOptions options) {
  return std::make_shared<WebSocketSocket<beast::tcp_stream>>(std::move(options));
}

}  // namespace dovel
