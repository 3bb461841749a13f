/*
 * Implements the server's WebSocket framing: the handshake's accept key, a reader that checks and
 * unmasks client frames and joins fragments into messages, and writers that build unmasked server
 * frames. feed appends bytes to pending_ and calls takeFrame until no whole frame remains or the
 * reader is done. A failure or a close frame sets done_, after which feed ignores everything. All
 * writers go through appendWebSocketFrame.
 */
#include "DovelServer/Http/WebSocketFrames.hpp"

#include <openssl/sha.h>

#include "DovelKit/Crypto/DataEncoding.hpp"
#include "DovelKit/Text/UTF8Text.hpp"

namespace dovel {

namespace {

constexpr auto kContinuation = static_cast<std::uint8_t>(WebSocketOpcode::continuation);
constexpr auto kBinary = static_cast<std::uint8_t>(WebSocketOpcode::binary);
constexpr auto kClose = static_cast<std::uint8_t>(WebSocketOpcode::close);
constexpr auto kPing = static_cast<std::uint8_t>(WebSocketOpcode::ping);
constexpr auto kPong = static_cast<std::uint8_t>(WebSocketOpcode::pong);
constexpr std::size_t kMaxControlPayload = 125;

std::uint8_t byteAt(std::string_view bytes, std::size_t at) { return static_cast<std::uint8_t>(bytes[at]); }

// Codes a peer may put in a close frame: the protocol's own, except those
// that only stand for a missing or failed close (1005, 1006, 1015) or are
// reserved, and the ones registered for libraries and applications.
bool isSendableCloseCode(std::uint16_t code) {
  // Codes 3000 to 4999 pass; below 1000 or above 1014 fail, which refuses 1015, and among 1000 to
  // 1014 only 1004, 1005 and 1006 are refused.
  if (code >= 3000 && code <= 4999) return true;
  if (code < 1000 || code > 1014) return false;
  return code != 1004 && code != 1005 && code != 1006;
}

}  // namespace

std::string webSocketAcceptKey(std::string_view clientKey) {
  // The key plus the protocol's fixed suffix is hashed with SHA-1, and the 20-byte digest is
  // base64-encoded.
  std::string text(clientKey);
  text += "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  Bytes digest(SHA_DIGEST_LENGTH);
  SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
  return base64EncodedString(digest);
}

void WebSocketReader::fail(WebSocketClose code, std::vector<WebSocketEvent>& events) {
  done_ = true;
  pending_.clear();
  message_.clear();
  events.push_back({WebSocketEvent::Kind::failure, false, {}, static_cast<std::uint16_t>(code)});
}

void WebSocketReader::feed(std::string_view bytes, std::vector<WebSocketEvent>& events) {
  if (done_) return;
  pending_.append(bytes);
  std::size_t at = 0;
  // Each whole frame only advances `at`, so the buffer is shifted once below rather than once per
  // frame.
  while (!done_ && takeFrame(at, events)) {
  }
  if (done_) return;  // fail() or a close already dropped the buffer
  // Only the unfinished frame past `at` stays and is counted as moved: 10 bytes left after a
  // 500-byte feed add 10.
  movedBytes_ += pending_.size() - at;
  pending_.erase(0, at);
}

bool WebSocketReader::takeFrame(std::size_t& at, std::vector<WebSocketEvent>& events) {
  const std::string_view bytes = std::string_view(pending_).substr(at);
  if (bytes.size() < 2) return false;
  const bool final = byteAt(bytes, 0) & 0x80;
  const std::uint8_t opcode = byteAt(bytes, 0) & 0x0F;
  const bool masked = byteAt(bytes, 1) & 0x80;
  std::uint64_t length = byteAt(bytes, 1) & 0x7F;
  std::size_t header = 2;
  // Checked as soon as the first two bytes are in, before any payload.
  if ((byteAt(bytes, 0) & 0x70) != 0 || !masked) {
    fail(WebSocketClose::protocolError, events);
    return false;
  }
  const bool control = opcode >= kClose;
  // Opcodes 8 to 10 are control frames and must be final and at most 125 bytes; opcodes 3 to 7 and
  // 11 to 15 are refused.
  if (control ? (opcode > kPong || !final || length > kMaxControlPayload) : opcode > kBinary) {
    fail(WebSocketClose::protocolError, events);
    return false;
  }
  // 126 announces a 2-byte length and 127 an 8-byte one, both big-endian: for a 300-byte frame the
  // bytes 0x01 0x2C read as 300, and the header grows to 4 bytes before the 4-byte mask.
  if (length >= 126) {
    const std::size_t extended = length == 126 ? 2 : 8;
    if (bytes.size() < header + extended) return false;
    length = 0;
    for (std::size_t i = 0; i < extended; ++i) length = (length << 8) | byteAt(bytes, header + i);
    header += extended;
  }
  // Checked before the payload has arrived, so an oversized frame fails without being buffered.
  if (length > maxFrame_) {
    fail(WebSocketClose::tooBig, events);
    return false;
  }
  if (bytes.size() < header + 4 + length) return false;
  const std::string_view mask = bytes.substr(header, 4);
  std::string payload(bytes.substr(header + 4, static_cast<std::size_t>(length)));
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ mask[i % 4]);
  at += header + 4 + static_cast<std::size_t>(length);

  switch (opcode) {
    case kPing:
      events.push_back({WebSocketEvent::Kind::ping, false, std::move(payload), 0});
      return true;
    case kPong:
      events.push_back({WebSocketEvent::Kind::pong, false, std::move(payload), 0});
      return true;
    case kClose: {
      // A one-byte close payload holds half a code; an empty one carries no code at all.
      if (payload.size() == 1) {
        fail(WebSocketClose::protocolError, events);
        return false;
      }
      std::uint16_t code = 1005;  // no status received
      if (payload.size() >= 2) {
        code = static_cast<std::uint16_t>(byteAt(payload, 0) << 8 | byteAt(payload, 1));
        if (!isSendableCloseCode(code) || !isValidUTF8(std::string_view(payload).substr(2))) {
          fail(WebSocketClose::protocolError, events);
          return false;
        }
      }
      // A valid close ends reading as a failure does, but reports the peer's code as a close
      // event.
      done_ = true;
      pending_.clear();
      events.push_back({WebSocketEvent::Kind::close, false, {}, code});
      return false;
    }
    default:
      break;
  }
  // A data frame: the first of a message, or a continuation of one.
  if ((opcode == kContinuation) != inMessage_) {
    fail(WebSocketClose::protocolError, events);
    return false;
  }
  if (opcode != kContinuation) {
    inMessage_ = true;
    messageBinary_ = opcode == kBinary;
  }
  // The limit covers the joined message, so small fragments cannot add up past maxMessage_.
  if (message_.size() + payload.size() > maxMessage_) {
    fail(WebSocketClose::tooBig, events);
    return false;
  }
  message_ += payload;
  if (final) {
    events.push_back({WebSocketEvent::Kind::message, messageBinary_, std::move(message_), 0});
    // Cleared after the move, since a moved-from string's content is unspecified.
    message_.clear();
    inMessage_ = false;
  }
  return true;
}

std::string webSocketFrame(WebSocketOpcode opcode, std::string_view payload, bool final) {
  std::string frame;
  appendWebSocketFrame(frame, opcode, payload, final);
  return frame;
}

void appendWebSocketFrame(std::string& frame, WebSocketOpcode opcode, std::string_view payload, bool final) {
  frame.push_back(static_cast<char>((final ? 0x80 : 0x00) | static_cast<std::uint8_t>(opcode)));
  // Server frames carry no mask; a 200-byte payload gets length byte 126, then 0x00 0xC8, and one
  // over 65,535 bytes gets 127 and eight length bytes.
  if (payload.size() < 126) {
    frame.push_back(static_cast<char>(payload.size()));
  } else if (payload.size() <= 0xFFFF) {
    frame.push_back(static_cast<char>(126));
    frame.push_back(static_cast<char>(payload.size() >> 8));
    frame.push_back(static_cast<char>(payload.size() & 0xFF));
  } else {
    frame.push_back(static_cast<char>(127));
    for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(static_cast<char>((payload.size() >> shift) & 0xFF));
  }
  frame.append(payload);
}

std::string webSocketMessage(bool binary, std::string_view payload, std::size_t maxFrame) {
  std::string frames;
  appendWebSocketMessage(frames, binary, payload, maxFrame);
  return frames;
}

void appendWebSocketMessage(std::string& frames, bool binary, std::string_view payload, std::size_t maxFrame) {
  auto opcode = binary ? WebSocketOpcode::binary : WebSocketOpcode::text;
  // The do-while writes one final frame even for an empty payload; 300 bytes with maxFrame 128
  // become frames of 128, 128 and 44, only the first with the text or binary opcode and only the
  // last final.
  do {
    const auto part = payload.substr(0, maxFrame);
    payload.remove_prefix(part.size());
    appendWebSocketFrame(frames, opcode, part, payload.empty());
    opcode = WebSocketOpcode::continuation;
  } while (!payload.empty());
}

std::string webSocketCloseFrame(std::uint16_t code) {
  // The code goes big-endian into a two-byte payload.
  const char payload[] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
  return webSocketFrame(WebSocketOpcode::close, std::string_view(payload, 2));
}

}  // namespace dovel
