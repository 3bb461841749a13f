#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "DovelKit/Models/Expected.hpp"
#include "DovelKit/Net/PinnedCertDelegate.hpp"
#include "DovelKit/Net/WebSocketTransport.hpp"

namespace dovel {

struct ClientWebSocketOptions {
  // A wss server's certificate: the pin, or the system's trust.
  PinnedCertDelegate pinning{std::nullopt};
  // Sent with the opening handshake (name, value).
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds openTimeout{std::chrono::seconds(60)};
  std::size_t maxMessageSize = 16 * 1024 * 1024;
  // A peer that stops reading must not hold the socket and every sender:
  // a write that takes longer, or sends queued past this many bytes, break
  // the connection off (senders and the reader then get an error).
  std::chrono::milliseconds writeTimeout{std::chrono::seconds(30)};
  std::size_t maxQueuedBytes = 32 * 1024 * 1024;
};

// A client WebSocket over ws:// or wss:// with its own I/O thread, for the
// relay uplink: it starts connecting when made, one reader receives while
// any thread sends, pings or cancels. Sends made before the socket is open
// go out, in order, once it is.
// Thread-safe: every call but `receive` may come from any thread at any
// time; `receive` from one thread at a time.
class ClientWebSocket {
 public:
  ClientWebSocket(const std::string& url, ClientWebSocketOptions options);
  // Closes with 1001 when still open, waiting briefly for the close to go out.
  ~ClientWebSocket();
  ClientWebSocket(const ClientWebSocket&) = delete;
  ClientWebSocket& operator=(const ClientWebSocket&) = delete;

  // The next whole message. A failed open, a close by either side or a
  // broken connection is an error; after `cancel` the error is `cancelled`.
  Expected<WebSocketMessage, TransportError> receive();
  // Waits until the message is written (at most the write time-out once its
  // turn comes).
  Expected<std::monostate, TransportError> send(WebSocketMessage message);
  // Queues the message; its outcome is not reported.
  void post(WebSocketMessage message);
  // Sends a ping and waits up to `pongTimeout` for its pong. One at a time.
  Expected<std::monostate, TransportError> ping(std::chrono::milliseconds pongTimeout);
  // Closes with `code` and no reason; a waiting or later `receive` fails.
  void cancel(std::uint16_t code);

  struct Impl;  // the network kernel's own

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace dovel
