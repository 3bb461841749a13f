#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "DovelKit/Base/Expected.hpp"
#include "DovelKit/Net/HttpHeader.hpp"
#include "DovelKit/Net/HttpTransport.hpp"
#include "DovelKit/Net/PinnedCertDelegate.hpp"
#include "DovelKit/Net/TLSClientContext.hpp"

namespace dovel {

struct WebSocketMessage {
  bool binary = false;
  std::string data;
};

// What holding a message costs beyond its bytes (its place in a queue, the
// allocation of its buffer, a sender's promise).
inline constexpr std::size_t queuedMessageOverhead = 256;
// What a message costs while it waits, to be written or read ahead of its
// reader: every bound on waiting messages counts this, so a flood of empty
// or tiny ones meets the bound as soon as their memory does.
inline std::size_t queuedCost(const WebSocketMessage& message) { return message.data.size() + queuedMessageOverhead; }

struct WebSocketOptions {
  // Judges a wss server's certificate: the pin, or the system's trust.
  PinnedCertDelegate pinning{std::nullopt};
  // TLS settings shared with other connections, which then judge in place
  // of `pinning`; none: a wss connection makes its own from `pinning`.
  std::shared_ptr<const TLSClientContext> tls;
  // Sent with the opening handshake.
  std::vector<HttpHeader> headers;
  // The longest wait to connect and finish the opening handshake; once
  // open, a connection has no idle limit of its own.
  std::chrono::milliseconds openTimeout{std::chrono::seconds(60)};
  // A longer message from the peer breaks the connection off.
  std::size_t maxMessageSize = 16 * 1024 * 1024;
  // A peer that stops reading must not hold the socket and every sender:
  // a message goes out in pieces of 16 KiB, and a piece not written within
  // this time, or sends queued past this many bytes (each message counted
  // by its queuedCost), break the connection off (senders and the reader
  // then get an error). The kernel keeps
  // little unsent, so a piece is written as the peer reads: a slow peer
  // that keeps reading keeps the connection, however long a message takes.
  std::chrono::milliseconds writeTimeout{std::chrono::seconds(30)};
  std::size_t maxQueuedBytes = 32 * 1024 * 1024;
  // The longest wait for a closing handshake, by either side or after a
  // frame that breaks the protocol; then the socket is just dropped.
  std::chrono::milliseconds closeTimeout{std::chrono::seconds(2)};
};

// One client WebSocket over ws:// or wss://, with an I/O thread of its own:
// one reader receives while any thread sends, pings or interrupts. Sends
// made before the socket is open go out, in order, once it is.
// Thread-safe: every call but `receive` may come from any thread at any
// time; `receive` from one thread at a time.
class WebSocketConnection {
 public:
  // Starts connecting and returns at once. A failed open is the error of
  // every later call.
  static std::unique_ptr<WebSocketConnection> start(const std::string& url, WebSocketOptions options);
  // Connects and waits until the opening handshake is done.
  static Expected<std::unique_ptr<WebSocketConnection>, TransportError> open(const std::string& url,
                                                                             WebSocketOptions options);
  // Closes with "going away" (1001) when still open, waiting briefly for
  // the close to go out. Whatever step it is in (looking the host up,
  // connecting, shaking hands, open or closing), its thread, socket and
  // memory are all given back before it returns: during a name lookup,
  // once the lookup has returned (see `interrupt`).
  ~WebSocketConnection();
  WebSocketConnection(const WebSocketConnection&) = delete;
  WebSocketConnection& operator=(const WebSocketConnection&) = delete;

  // The next whole message. From the first call on, messages are read
  // ahead of it (up to 64 KiB of them), so a reader that keeps asking never
  // waits for the connection's thread. A failed open, a close by either side
  // or a broken connection is `io`, once the messages read before it are
  // taken; after `interrupt` or `close` it is `cancelled`.
  Expected<WebSocketMessage, TransportError> receive();
  // Waits until the message is written (at most the write time-out once its
  // turn comes).
  Expected<std::monostate, TransportError> send(WebSocketMessage message);
  // Sends the messages in order, together, and waits until the last is
  // written; the first failure is the outcome. An empty batch succeeds.
  Expected<std::monostate, TransportError> sendAll(std::vector<WebSocketMessage> messages);
  // Queues the message; its outcome is not reported.
  void post(WebSocketMessage message);
  // Sends a ping and waits up to `pongTimeout` for it to go out and its pong
  // to come back (`timedOut` when not); a connection that fails or is
  // interrupted meanwhile ends the wait at once (`io`). One at a time.
  // While the connection is still opening there is nothing to ping, and its
  // connect deadline already bounds it: the ping succeeds without a frame.
  Expected<std::monostate, TransportError> ping(std::chrono::milliseconds pongTimeout);
  // Sends a close frame with `code` when the connection still stands, waits
  // briefly for it, then lets the socket go; never fails.
  void close(std::uint16_t code);
  // Starts closing with `code` and returns at once; a pending or later
  // `receive` ends with `cancelled`. An open under way lets its socket go
  // at once and goes no further. The one step that cannot be cut short is
  // the lookup of a host's name, which the system's resolver does on a
  // thread of its own: an open stopped there ends (and `receive`, `open`
  // and the destructor return) once the lookup returns: when no name
  // server answers, after the resolver's own time-out (resolv.conf's; by
  // default 5 s, tried twice, for each name server). A host given as an
  // address is never looked up.
  void interrupt(std::uint16_t code = 1001);

  struct Impl;  // the network kernel's own

 private:
  explicit WebSocketConnection(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

}  // namespace dovel
