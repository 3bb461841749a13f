/*
 * Checks the relay's end-to-end frame format: sealing against fixed vectors, frame sizes and the
 * length prefix, refusal of any altered byte, independence of frames across keys, failures and
 * threads, the stream parser and the big-endian helpers. FrameForge seals frames for the tests,
 * while Frame::decode and Frame::open do the checking: decode checks structure only, and open
 * verifies the tag under a key. The vectors are hex strings from RelayE2EVectors.
 */
#include "DovelKit/Relay/RelayE2EFrame.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "RelayE2EVectors.hpp"
#include "support/FrameForge.hpp"

namespace dovel {
namespace {

using RelayE2E::Failure;
using RelayE2E::Frame;
using RelayE2E::FrameForge;
using RelayE2E::FrameType;

// value() throws if the hex does not parse, which fails the test. Bytes not covered by the input
// stay zero, because key is value-initialised.
RelayE2E::Key keyFromHex(std::string_view hex) {
  auto bytes = bytesFromHex(hex).value();
  RelayE2E::Key key{};
  std::copy(bytes.begin(), bytes.end(), key.begin());
  return key;
}

RelayE2E::SessionId vectorSessionId() {
  auto bytes = bytesFromHex(RelayE2EVectors::sessionId).value();
  RelayE2E::SessionId id{};
  std::copy(bytes.begin(), bytes.end(), id.begin());
  return id;
}

const RelayE2E::Key keyA = keyFromHex(RelayE2EVectors::keyC2S);
const RelayE2E::Key keyB = keyFromHex(RelayE2EVectors::keyS2C);

// A chunk and the fin after it, sealed under different keys with counters n and n+1, must match
// the vector bytes exactly. Decoding the chunk vector must return every header field. Opening it
// under the wrong key fails with authFailed instead of returning wrong bytes.
TEST(RelayE2EFrame, SealsAsTheIndependentImplementation) {
  auto chunk = FrameForge::seal(FrameType::chunk, vectorSessionId(), RelayE2EVectors::reqId, RelayE2EVectors::counter,
                                bytesOf(RelayE2EVectors::plaintext), keyA);
  EXPECT_EQ(hexString(chunk.encoded()), RelayE2EVectors::chunkFrame);
  auto fin = FrameForge::seal(FrameType::fin, vectorSessionId(), RelayE2EVectors::reqId, RelayE2EVectors::counter + 1,
                              {}, keyB);
  EXPECT_EQ(hexString(fin.encoded()), RelayE2EVectors::finFrame);

  auto decoded = Frame::decode(bytesFromHex(RelayE2EVectors::chunkFrame).value());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->type, FrameType::chunk);
  EXPECT_EQ(decoded->sessionId, vectorSessionId());
  EXPECT_EQ(decoded->reqId, RelayE2EVectors::reqId);
  EXPECT_EQ(decoded->counter, RelayE2EVectors::counter);
  EXPECT_EQ(decoded->open(keyA).value(), bytesOf(RelayE2EVectors::plaintext));
  ASSERT_FALSE(decoded->open(keyB));
  EXPECT_EQ(decoded->open(keyB).error(), Failure::authFailed);
}

// An empty fin encodes to 46 bytes. lengthPrefixed adds that length as four big-endian bytes,
// giving 50, and decode refuses 45 bytes as badFrame. Because the counter is part of the sealing,
// the same plaintext under the same key gives different ciphertext at counters 1 and 2.
TEST(RelayE2EFrame, SizesAndPrefix) {
  auto fin = FrameForge::seal(FrameType::fin, {}, 1, 0, {}, keyA);
  EXPECT_EQ(fin.encoded().size(), 46u);
  auto prefixed = fin.lengthPrefixed();
  ASSERT_EQ(prefixed.size(), 50u);
  EXPECT_EQ(Bytes(prefixed.begin(), prefixed.begin() + 4), (Bytes{0, 0, 0, 46}));
  EXPECT_EQ(fin.header().size(), RelayE2E::headerSize);
  EXPECT_EQ(Frame::decode(Bytes(45, 1)).error(), Failure::badFrame);
  auto plaintext = bytesOf("same");
  EXPECT_NE(FrameForge::seal(FrameType::chunk, {}, 1, 1, plaintext, keyA).ciphertext,
            FrameForge::seal(FrameType::chunk, {}, 1, 2, plaintext, keyA).ciphertext);
}

// Every byte after the version is changed in turn. Each altered frame still decodes but fails to
// open, so the header fields are covered by the tag along with the ciphertext.
TEST(RelayE2EFrame, AnyChangedByteIsRefused) {
  Bytes encoded = bytesFromHex(RelayE2EVectors::chunkFrame).value();
  for (std::size_t offset = 1; offset < encoded.size(); ++offset) {
    Bytes tampered = encoded;
    // The type byte must stay a valid type to get past decoding.
    tampered[offset] = offset == 1 ? 0 : static_cast<std::uint8_t>(tampered[offset] ^ 0x01);
    auto frame = Frame::decode(tampered);
    ASSERT_TRUE(frame) << offset;
    ASSERT_FALSE(frame->open(keyA)) << offset;
    EXPECT_EQ(frame->open(keyA).error(), Failure::authFailed) << offset;
  }
  // A wrong version or an unknown type value is caught by decode itself, as badFrame, before any
  // key is used.
  Bytes badVersion = encoded;
  badVersion[0] = 2;
  EXPECT_EQ(Frame::decode(badVersion).error(), Failure::badFrame);
  Bytes badType = encoded;
  badType[1] = 5;
  EXPECT_EQ(Frame::decode(badType).error(), Failure::badFrame);
  // Truncation: a frame cut short loses its tag.
  Bytes cut(encoded.begin(), encoded.end() - 1);
  // decode still accepts a frame one byte short because it is long enough to parse; the failure
  // only shows up at open.
  EXPECT_EQ(Frame::decode(cut)->open(keyA).error(), Failure::authFailed);
}

// Each thread keeps its cipher keyed from one frame to the next: a change of
// key, a frame that failed to open, or another thread must never carry one
// frame's key or state into the next.
TEST(RelayE2EFrame, FramesStayIndependentAcrossKeysFailuresAndThreads) {
  const Bytes vector = bytesFromHex(RelayE2EVectors::chunkFrame).value();
  const Bytes plaintext = bytesOf(RelayE2EVectors::plaintext);
  const auto sealUnder = [&](const RelayE2E::Key& key) {
    return FrameForge::seal(FrameType::chunk, vectorSessionId(), RelayE2EVectors::reqId, RelayE2EVectors::counter,
                            plaintext, key);
  };
  Bytes tampered = vector;
  tampered.back() ^= 0x01;
  // frame and broken are decoded once and reused in every round, so a failed open of broken must
  // not change the next open of frame.
  const auto frame = Frame::decode(vector).value();
  const auto broken = Frame::decode(tampered).value();
  // Three rounds mix both keys with a failing open, and every round must give the same results as
  // the first.
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(sealUnder(keyA).encoded(), vector) << round;
    const auto other = sealUnder(keyB);
    EXPECT_NE(other.ciphertext, frame.ciphertext) << round;
    EXPECT_EQ(frame.open(keyB).error(), Failure::authFailed) << round;
    EXPECT_EQ(frame.open(keyA).value(), plaintext) << round;
    EXPECT_EQ(broken.open(keyA).error(), Failure::authFailed) << round;
    EXPECT_EQ(frame.open(keyA).value(), plaintext) << round;
    EXPECT_EQ(other.open(keyB).value(), plaintext) << round;
  }
  // A new thread seals and opens with no state set up by the main thread, and must still get the
  // same bytes.
  std::thread([&] {
    EXPECT_EQ(sealUnder(keyA).encoded(), vector);
    EXPECT_EQ(frame.open(keyA).value(), plaintext);
  }).join();
}

// The first frame is fed one byte at a time: nothing comes out until its last byte arrives, then
// the whole frame comes out without its prefix.
TEST(RelayE2EFrame, ParserSplitsAStream) {
  auto first = FrameForge::seal(FrameType::head, {}, 3, 0, bytesOf("{}"), keyA);
  auto second = FrameForge::seal(FrameType::chunk, {}, 3, 1, bytesOf("body"), keyA);
  auto third = FrameForge::seal(FrameType::fin, {}, 3, 2, {}, keyA);

  RelayE2E::FrameParser bytewise;
  auto prefixed = first.lengthPrefixed();
  for (std::size_t i = 0; i < prefixed.size(); ++i) {
    auto frames = bytewise.push(&prefixed[i], 1);
    ASSERT_TRUE(frames);
    if (i + 1 < prefixed.size()) {
      EXPECT_TRUE(frames->empty()) << i;
    } else {
      EXPECT_EQ(*frames, std::vector<Bytes>{first.encoded()});
    }
  }

  RelayE2E::FrameParser parser;
  Bytes stream = first.lengthPrefixed();
  auto more = second.lengthPrefixed();
  stream.insert(stream.end(), more.begin(), more.end());
  auto last = third.lengthPrefixed();
  // Only 20 bytes of the third frame are sent, so two whole frames come out and those 20 bytes
  // stay buffered until the rest arrives.
  stream.insert(stream.end(), last.begin(), last.begin() + 20);
  auto frames = parser.push(stream);
  ASSERT_TRUE(frames);
  EXPECT_EQ(*frames, (std::vector<Bytes>{first.encoded(), second.encoded()}));
  EXPECT_EQ(parser.buffered(), 20u);
  frames = parser.push(Bytes(last.begin() + 20, last.end()));
  EXPECT_EQ(*frames, std::vector<Bytes>{third.encoded()});
  EXPECT_EQ(parser.buffered(), 0u);
}

// A length of 17825792 is accepted and the parser waits for the body. One more is refused as
// frameTooLarge from the prefix alone, before any body byte arrives.
TEST(RelayE2EFrame, ParserLimitsFrameSize) {
  RelayE2E::FrameParser atLimit;
  auto waiting = atLimit.push(RelayE2E::bigEndianBytes(std::uint32_t{17825792}));
  ASSERT_TRUE(waiting);
  EXPECT_TRUE(waiting->empty());
  RelayE2E::FrameParser overLimit;
  auto refused = overLimit.push(RelayE2E::bigEndianBytes(std::uint32_t{17825793}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), Failure::frameTooLarge);
}

// The helpers write and read the most significant byte first; the readers take a byte offset, here
// 1 to skip the leading 9.
TEST(RelayE2EFrame, BigEndianHelpers) {
  EXPECT_EQ(RelayE2E::bigEndianBytes(std::uint64_t{0x0102030405060708}), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(RelayE2E::bigEndianBytes(std::uint32_t{0xA0B0C0D0}), (Bytes{0xA0, 0xB0, 0xC0, 0xD0}));
  Bytes bytes{9, 1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(RelayE2E::readUInt64(bytes.data(), 1), 0x0102030405060708u);
  EXPECT_EQ(RelayE2E::readUInt32(bytes.data(), 1), 0x01020304u);
}

}  // namespace
}  // namespace dovel
