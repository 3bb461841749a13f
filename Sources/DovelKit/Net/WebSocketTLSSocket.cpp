/*
 * Makes the wss connection, a WebSocketSocket over TLS on ClosingTCPStream, in a source of its
 * own.
 */
#include "DovelKit/Net/WebSocketSocket.hpp"

#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>

namespace dovel {

std::shared_ptr<WebSocketConnection::Impl> tlsWebSocket(WebSocketOptions options) {
  return std::make_shared<WebSocketSocket<beast::ssl_stream<ClosingTCPStream>>>(std::move(options));
}

}  // namespace dovel
