/*
 * Tests WebSocketReader and the frame writers. The reader turns client bytes, fed in pieces of any
 * size, into message, ping, pong, close and failure events. It works under a 16 KiB frame limit
 * and a 64 KiB message limit. The writers are webSocketMessage, webSocketFrame,
 * webSocketCloseFrame and webSocketAcceptKey. clientFrame builds masked or unmasked frames of any
 * length, and read feeds a byte string to one fresh reader in chunks of a given size.
 */
#include "DovelServer/Http/WebSocketFrames.hpp"

#include <gtest/gtest.h>

namespace dovel {
namespace {

using Kind = WebSocketEvent::Kind;

}  // namespace

// Failures name the event rather than dump its bytes.
void PrintTo(const WebSocketEvent& event, std::ostream* out) {
  *out << "{kind " << static_cast<int>(event.kind) << (event.binary ? ", binary" : "") << ", payload \""
       << event.payload << "\", code " << event.code << "}";
}

namespace {

// A client frame: masked, with the final bit and opcode given whole.
std::string clientFrame(std::uint8_t first, std::string_view payload, bool masked = true) {
  // The first byte is taken whole, so a case can set reserved bits or clear the final bit.
  std::string frame(1, static_cast<char>(first));
  const char maskBit = masked ? static_cast<char>(0x80) : 0;
  // Three length forms: 7-bit under 126, marker 126 with 16 bits, and marker 127 with 64 bits, all
  // big-endian.
  if (payload.size() < 126) {
    frame.push_back(static_cast<char>(maskBit | static_cast<char>(payload.size())));
  } else if (payload.size() <= 0xffff) {
    frame.push_back(static_cast<char>(maskBit | 126));
    frame.push_back(static_cast<char>(payload.size() >> 8));
    frame.push_back(static_cast<char>(payload.size() & 0xff));
  } else {
    frame.push_back(static_cast<char>(maskBit | 127));
    for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(static_cast<char>((payload.size() >> shift) & 0xff));
  }
  // An unmasked frame carries no mask key and its payload as is.
  if (!masked) return frame + std::string(payload);
  const std::string mask = "\x0f\xf0\x55\xaa";
  frame += mask;
  for (std::size_t i = 0; i < payload.size(); ++i) frame.push_back(static_cast<char>(payload[i] ^ mask[i % 4]));
  return frame;
}

std::vector<WebSocketEvent> read(std::string_view bytes, std::size_t piece = 1'000'000) {
  // Same limits as the server: 16,384 per frame and 65,536 per message.
  WebSocketReader reader(16'384, 65'536);
  std::vector<WebSocketEvent> events;
  // The default piece of 1,000,000 feeds each test's bytes at once; smaller pieces cut frames
  // anywhere, even inside a header.
  for (std::size_t at = 0; at < bytes.size(); at += piece) reader.feed(bytes.substr(at, piece), events);
  return events;
}

TEST(WebSocketFrames, AcceptKeyOfTheProtocolsOwnExample) {
  EXPECT_EQ(webSocketAcceptKey("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(WebSocketFrames, ReadsMessagesInAnyPiecesAndJoinsFragments) {
  // A text frame, a ping, then a binary message in three fragments with an empty pong between
  // them, then a text frame. The middle fragment sits exactly at the frame limit. The joined
  // message is 16,387 bytes, within 64 KiB.
  const std::string bytes = clientFrame(0x81, "hello") + clientFrame(0x89, "p") + clientFrame(0x02, "ab") +
                            clientFrame(0x8A, "") + clientFrame(0x00, std::string(16'384, 'c')) +
                            clientFrame(0x80, "d") + clientFrame(0x81, "\xff\xfe");
  // Pieces of 1 and 3 bytes must give the same five events as one whole read.
  for (std::size_t piece : {1'000'000, 1, 3}) {
    auto events = read(bytes, piece);
    ASSERT_EQ(events.size(), 5u) << piece;
    EXPECT_EQ(events[0].kind, Kind::message);
    EXPECT_EQ(events[0].payload, "hello");
    EXPECT_FALSE(events[0].binary);
    EXPECT_EQ(events[1].kind, Kind::ping);
    EXPECT_EQ(events[1].payload, "p");
    EXPECT_EQ(events[2].kind, Kind::pong);  // control frames may come between fragments
    EXPECT_EQ(events[3].kind, Kind::message);
    EXPECT_TRUE(events[3].binary);
    EXPECT_EQ(events[3].payload, "ab" + std::string(16'384, 'c') + "d");
    EXPECT_EQ(events[4].payload, "\xff\xfe");  // not checked for UTF-8 here
  }
}

TEST(WebSocketFrames, RefusesWhatBreaksTheProtocolOrTheLimits) {
  struct Case {
    const char* name;
    std::string bytes;
    std::uint16_t code;
  } cases[] = {
      {"unmasked", clientFrame(0x81, "a", false), 1002},
      {"reserved bit", clientFrame(0xC1, "a"), 1002},
      {"unknown opcode", clientFrame(0x83, "a"), 1002},
      {"fragmented ping", clientFrame(0x09, "a"), 1002},
      {"long ping", clientFrame(0x89, std::string(126, 'p')), 1002},
      {"continuation first", clientFrame(0x80, "a"), 1002},
      {"text inside a message", clientFrame(0x01, "a") + clientFrame(0x81, "b"), 1002},
      {"close of one byte", clientFrame(0x88, "x"), 1002},
      {"frame over 16 KiB", clientFrame(0x81, std::string(16'385, 'x')), 1009},
      {"frame of 2^64 - 1 bytes", std::string("\x81\xff\xff\xff\xff\xff\xff\xff\xff\xff", 10), 1009},
      {"message over 64 KiB",
       clientFrame(0x01, std::string(16'384, 'x')) + clientFrame(0x00, std::string(16'384, 'x')) +
           clientFrame(0x00, std::string(16'384, 'x')) + clientFrame(0x00, std::string(16'384, 'x')) +
           clientFrame(0x80, "x"),
       1009},
  };
  for (const auto& c : cases) {
    // Each case is followed by a valid "after" frame. The failure being the last event shows
    // reading stops at the fault. 1002 marks a protocol break and 1009 a size limit. A long ping
    // has 126 bytes, over the 125 allowed a control frame. The 2^64 - 1 frame is refused from its
    // header alone. Four 16,384-byte fragments plus one byte make 65,537.
    auto events = read(c.bytes + clientFrame(0x81, "after"));
    ASSERT_FALSE(events.empty()) << c.name;
    EXPECT_EQ(events.back().kind, Kind::failure) << c.name;
    EXPECT_EQ(events.back().code, c.code) << c.name;
  }
  // A close ends the reading too: its code, or 1005 without one.
  auto closed = read(clientFrame(0x88, std::string("\x03\xe9", 2)) + clientFrame(0x81, "after"));
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0].kind, Kind::close);
  EXPECT_EQ(closed[0].code, 1001);
  EXPECT_EQ(read(clientFrame(0x88, ""))[0].code, 1005);
}

// A peer may close with no code or with a code meant to be sent and a UTF-8
// reason; codes that stand for a missing or failed close, reserved codes and
// reasons that are not UTF-8 break the protocol.
TEST(WebSocketFrames, ClosesOnlyWithCodesAPeerMaySend) {
  // Builds a close payload of the code in big-endian order followed by the reason bytes.
  auto closeWith = [](std::uint16_t code, std::string_view reason = "") {
    std::string payload{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    return clientFrame(0x88, payload + std::string(reason));
  };
  for (std::uint16_t code : {1000, 1001, 1003, 1007, 1011, 1014, 3000, 4999}) {
    auto events = read(closeWith(code, "bye \xc3\xa9"));
    ASSERT_EQ(events.size(), 1u) << code;
    // The close event carries only the code; the reason does not appear in the payload.
    EXPECT_EQ(events[0], (WebSocketEvent{Kind::close, false, {}, code}));
  }
  for (std::uint16_t code : {0, 999, 1004, 1005, 1006, 1015, 1016, 2999, 5000, 65535}) {
    auto events = read(closeWith(code));
    ASSERT_EQ(events.size(), 1u) << code;
    EXPECT_EQ(events[0], (WebSocketEvent{Kind::failure, false, {}, 1002})) << code;
  }
  // Each reason fails UTF-8 validation, so a valid code does not save the close.
  for (std::string_view reason : {"\xff", "\xc3", "\xed\xa0\x80", "ok\xc0\xaf"}) {
    auto events = read(closeWith(1000, reason));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, Kind::failure);
    EXPECT_EQ(events[0].code, 1002);
  }
}

// Frames are consumed where they lie: thousands of tiny frames in one read
// move nothing, and only the unfinished frame a read ends in is carried over.
TEST(WebSocketFrames, ConsumesTinyFramesInPlace) {
  std::string bytes;
  for (int i = 0; i < 10'000; ++i) bytes += clientFrame(0x8A, "");
  const std::string last = clientFrame(0x81, "last");
  WebSocketReader reader(16'384, 65'536);
  std::vector<WebSocketEvent> events;
  // Ten thousand empty pongs plus the first 5 bytes of a 10-byte frame: 2 head, 4 mask, 4 payload.
  // Only those 5 unfinished bytes may be carried over.
  reader.feed(bytes + last.substr(0, 5), events);
  EXPECT_EQ(events.size(), 10'000u);
  EXPECT_EQ(reader.movedBytes(), 5u);
  reader.feed(last.substr(5), events);
  ASSERT_EQ(events.size(), 10'001u);
  EXPECT_EQ(events.back().payload, "last");
  // Finishing the frame moves nothing more, so the count stays at 5.
  EXPECT_EQ(reader.movedBytes(), 5u);
}

TEST(WebSocketFrames, WritesMessagesInFramesOfTheLimit) {
  const std::string payload(40'000, 'm');
  // Server frames are unmasked, so each head is 2 bytes plus a 16-bit length when the payload is
  // 126 bytes or more.
  const auto frames = webSocketMessage(false, payload, 16'384);
  // text 16,384 + continuation 16,384 + final continuation 7,232, each with
  // a four-byte head (two, then the 16-bit length).
  ASSERT_EQ(frames.size(), payload.size() + 3 * 4);
  // A text message that does not fit one frame starts with opcode 1 and no final bit.
  EXPECT_EQ(static_cast<std::uint8_t>(frames[0]), 0x01);
  EXPECT_EQ(static_cast<std::uint8_t>(frames[4 + 16'384]), 0x00);
  EXPECT_EQ(static_cast<std::uint8_t>(frames[2 * (4 + 16'384)]), 0x80);
  // An empty binary message is one final frame with length 0.
  EXPECT_EQ(webSocketMessage(true, "", 16'384), std::string("\x82\x00", 2));
  EXPECT_EQ(webSocketCloseFrame(1009), std::string("\x88\x02\x03\xf1", 4));
  EXPECT_EQ(webSocketFrame(WebSocketOpcode::pong, "p"), "\x8a\x01p");
  // 70,000 is over 65,535, so marker 127 and an 8-byte length follow. 70,000 is 0x11170, which
  // ends in the bytes 0x01, 0x11, 0x70.
  EXPECT_EQ(webSocketFrame(WebSocketOpcode::text, std::string(70'000, 'x')).substr(0, 10),
            std::string("\x81\x7f\x00\x00\x00\x00\x00\x01\x11\x70", 10));
}

}  // namespace
}  // namespace dovel
