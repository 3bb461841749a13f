#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "DovelKit/Models/Expected.hpp"
#include "DovelKit/Net/HttpTransport.hpp"
#include "DovelKit/Net/PinnedCertDelegate.hpp"

namespace dovel {

struct WebSocketMessage {
  bool binary = false;
  std::string data;
};

struct WebSocketOptions {
  // Judges a wss server's certificate: the pin, or the system's trust.
  PinnedCertDelegate pinning{std::nullopt};
  // The longest wait to connect and finish the opening handshake; once
  // open, a connection has no idle limit of its own.
  std::chrono::milliseconds openTimeout{std::chrono::seconds(60)};
};

// One client WebSocket over ws:// or wss://. Calls block the calling thread
// and are made by one thread at a time, except `interrupt`, which any
// thread may call at any time.
class WebSocketConnection {
 public:
  // Connects and performs the opening handshake for `url`.
  static Expected<std::unique_ptr<WebSocketConnection>, TransportError> open(const std::string& url,
                                                                             const WebSocketOptions& options);
  ~WebSocketConnection();
  WebSocketConnection(const WebSocketConnection&) = delete;
  WebSocketConnection& operator=(const WebSocketConnection&) = delete;

  // The next whole message; a close from the peer or a broken connection is
  // `io`, an interrupt `cancelled`.
  Expected<WebSocketMessage, TransportError> receive();
  Expected<std::monostate, TransportError> send(const WebSocketMessage& message);
  // Sends a close frame with `code` when the connection still stands, then
  // lets the socket go; never fails.
  void close(std::uint16_t code);
  // Starts closing with "going away" (1001); a pending or later `receive`
  // ends with `cancelled`.
  void interrupt();

  struct Impl;  // the network kernel's own

 private:
  explicit WebSocketConnection(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace dovel
