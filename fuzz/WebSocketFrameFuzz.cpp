// The hub's WebSocket frame reader on any bytes a client may send.
//
// The input is <limits><pieces><stream>: the byte `limits` picks the frame
// and message limits (high bit set: the listener's own, 16,384 and 65,536;
// else small ones, so that they are reached), the byte `pieces` seeds the
// sizes the stream is cut into, and the rest is what the client sends.
//
// Properties: the stream fed in pieces gives the events it gives fed whole,
// whole frames are read where they lie (only an unfinished frame is moved),
// and every frame the hub would write in answer reads back as written: each
// message in frames of any size up to the limit, a pong to each ping, a ping,
// and the close frame with the code the hub closes with.

#include <string>
#include <string_view>
#include <vector>

#include "DovelServer/Http/WebSocketFrames.hpp"
#include "FuzzCheck.hpp"

using namespace dovel;
using fuzz::check;

namespace {

struct Limits {
  std::size_t maxFrame;
  std::size_t maxMessage;
};

constexpr Limits kListener = {16'384, 65'536};

Limits limitsFor(std::uint8_t byte) {
  if (byte & 0x80) return kListener;
  const std::size_t maxFrame = 1 + (byte & 0x1F) * 4;
  return {maxFrame, maxFrame * (1 + ((byte >> 5) & 0x03))};
}

std::vector<WebSocketEvent> readWhole(Limits limits, std::string_view bytes) {
  WebSocketReader reader(limits.maxFrame, limits.maxMessage);
  std::vector<WebSocketEvent> events;
  reader.feed(bytes, events);
  return events;
}

// The stream in pieces of 0 to 16 bytes, sizes drawn from `seed`; each feed
// moves at most the one unfinished frame it ends in (head and mask included).
std::vector<WebSocketEvent> readInPieces(Limits limits, std::string_view bytes, std::uint8_t seed) {
  WebSocketReader reader(limits.maxFrame, limits.maxMessage);
  std::vector<WebSocketEvent> events;
  std::uint32_t state = seed * 2654435761u + 1;
  while (!bytes.empty()) {
    state = state * 1103515245u + 12345u;
    const auto piece = bytes.substr(0, (state >> 16) % 17);
    bytes.remove_prefix(piece.size());
    const auto before = reader.movedBytes();
    reader.feed(piece, events);
    check(reader.movedBytes() - before <= limits.maxFrame + 14, "a feed moves at most one unfinished frame");
  }
  return events;
}

// The hub's frames as a client sends them: each one masked with `key`.
std::string masked(std::string_view frames, std::string_view key) {
  std::string out;
  while (frames.size() >= 2) {
    std::size_t header = 2;
    std::size_t length = static_cast<std::uint8_t>(frames[1]) & 0x7F;
    if (length >= 126) {
      const std::size_t extended = length == 126 ? 2 : 8;
      length = 0;
      for (std::size_t i = 0; i < extended; ++i) length = (length << 8) | static_cast<std::uint8_t>(frames[2 + i]);
      header += extended;
    }
    out.append(frames.substr(0, header));
    out[out.size() - header + 1] = static_cast<char>(out[out.size() - header + 1] | 0x80);
    out.append(key);
    for (std::size_t i = 0; i < length; ++i) out.push_back(static_cast<char>(frames[header + i] ^ key[i % 4]));
    frames.remove_prefix(header + length);
  }
  check(frames.empty(), "the hub's frames end where their lengths say");
  return out;
}

// `frames`, as the hub writes them, read back by a client's reader: one
// event. Control frames are read under the listener's limits, since small
// ones may not hold them.
void checkReadsBack(Limits limits, const std::string& frames, std::string_view key, const WebSocketEvent& expected,
                    const char* property) {
  const auto events = readWhole(limits, masked(frames, key));
  check(events.size() == 1 && events[0] == expected, property);
}

void checkAnswersReadBack(Limits limits, const std::vector<WebSocketEvent>& events, std::uint8_t seed,
                          std::string_view key) {
  using Kind = WebSocketEvent::Kind;
  for (const auto& event : events) {
    switch (event.kind) {
      case Kind::message: {
        const std::size_t frameSize = 1 + (event.payload.size() * 31 + seed) % limits.maxFrame;
        checkReadsBack(limits, webSocketMessage(event.binary, event.payload, frameSize), key, event,
                       "a message the hub writes reads back");
        break;
      }
      case Kind::ping:
        checkReadsBack(kListener, webSocketFrame(WebSocketOpcode::pong, event.payload), key,
                       {Kind::pong, false, event.payload, 0}, "the pong to a ping reads back");
        break;
      case Kind::pong:
        checkReadsBack(kListener, webSocketFrame(WebSocketOpcode::ping, event.payload), key,
                       {Kind::ping, false, event.payload, 0}, "a ping reads back");
        break;
      case Kind::close:
        checkReadsBack(kListener, webSocketCloseFrame(static_cast<std::uint16_t>(WebSocketClose::normal)), key,
                       {Kind::close, false, {}, 1000}, "the answer to a close reads back");
        if (event.code != 1005) {
          checkReadsBack(kListener, webSocketCloseFrame(event.code), key, event, "a close a peer sent reads back");
        }
        break;
      case Kind::failure:
        checkReadsBack(kListener, webSocketCloseFrame(event.code), key, {Kind::close, false, {}, event.code},
                       "the close the hub fails with reads back");
        break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const auto limits = limitsFor(data[0]);
  const std::uint8_t seed = data[1];
  const auto stream = fuzz::text(data + 2, size - 2);

  const auto whole = readWhole(limits, stream);
  check(readInPieces(limits, stream, seed) == whole, "pieces give the events the whole stream gives");
  const std::string key = {static_cast<char>(seed), 0x5a, static_cast<char>(size), static_cast<char>(~seed)};
  checkAnswersReadBack(limits, whole, seed, key);
  return 0;
}
