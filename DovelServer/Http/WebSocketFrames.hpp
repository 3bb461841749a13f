#pragma once

// The server side of WebSocket framing (RFC 6455), as plain code without
// network types: the opening handshake's accept key, reading the client's
// frames into whole messages within the listener's limits, and writing the
// server's frames.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dovel {

enum class WebSocketOpcode : std::uint8_t {
  continuation = 0x0,
  text = 0x1,
  binary = 0x2,
  close = 0x8,
  ping = 0x9,
  pong = 0xA,
};

// Close codes the hub sends.
enum class WebSocketClose : std::uint16_t {
  normal = 1000,
  goingAway = 1001,
  protocolError = 1002,
  tooBig = 1009,
};

// The Sec-WebSocket-Accept value answering a client's Sec-WebSocket-Key.
std::string webSocketAcceptKey(std::string_view clientKey);

// What the reader found in the bytes it was given, in order.
struct WebSocketEvent {
  enum class Kind { message, ping, pong, close, failure };
  Kind kind = Kind::message;
  bool binary = false;     // message: a binary message rather than text
  std::string payload;     // message, ping, pong: the payload
  std::uint16_t code = 0;  // close: the peer's code (1005 without one); failure: the code to close with

  bool operator==(const WebSocketEvent&) const = default;
};

// Reads a client's frames as they arrive, in any pieces: checks each frame
// (masked, no reserved bits, a known opcode, control frames whole and at
// most 125 bytes, continuations only inside a message), refuses a frame of
// more than `maxFrame` or a message of more than `maxMessage` payload bytes,
// and joins fragments. A close frame must carry no code, or one a peer may
// send with a UTF-8 reason; any other fails with 1002. Text is not checked
// for UTF-8: whoever reads the message decides. After a failure or a close,
// further bytes are ignored. Whole frames are consumed where they lie; only
// the unfinished frame a feed ends in is moved, once per feed, so tiny
// frames cost no more per byte than large ones. Not thread-safe.
class WebSocketReader {
 public:
  WebSocketReader(std::size_t maxFrame, std::size_t maxMessage) : maxFrame_(maxFrame), maxMessage_(maxMessage) {}

  void feed(std::string_view bytes, std::vector<WebSocketEvent>& events);
  // Bytes moved to the front of the buffer so far: the unfinished frames
  // carried from one feed to the next.
  std::size_t movedBytes() const { return movedBytes_; }

 private:
  // Takes one whole frame from pending_ at `at` when there is one and moves
  // `at` past it; false otherwise.
  bool takeFrame(std::size_t& at, std::vector<WebSocketEvent>& events);
  void fail(WebSocketClose code, std::vector<WebSocketEvent>& events);

  const std::size_t maxFrame_;
  const std::size_t maxMessage_;
  std::string pending_;  // bytes not yet part of a whole frame
  std::size_t movedBytes_ = 0;
  std::string message_;  // the fragments of the message under way
  bool inMessage_ = false;
  bool messageBinary_ = false;
  bool done_ = false;
};

// One unmasked frame as the server sends it.
std::string webSocketFrame(WebSocketOpcode opcode, std::string_view payload, bool final = true);
// A whole text or binary message, in frames of at most `maxFrame` bytes.
std::string webSocketMessage(bool binary, std::string_view payload, std::size_t maxFrame);
// The same two appended to `out`, which a writer reuses from message to message.
void appendWebSocketFrame(std::string& out, WebSocketOpcode opcode, std::string_view payload, bool final = true);
void appendWebSocketMessage(std::string& out, bool binary, std::string_view payload, std::size_t maxFrame);
// A close frame with `code` and no reason.
std::string webSocketCloseFrame(std::uint16_t code);

}  // namespace dovel
