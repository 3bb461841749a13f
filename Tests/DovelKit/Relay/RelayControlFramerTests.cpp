/*
 * Checks RelayControlFramer, which seals outbound frames under keyC2S and opens inbound frames
 * under keyS2C for one session and request id. The outbound count starts at 0 with the empty
 * establish frame and rises by one with each seal. An inbound frame opens only if it carries the
 * next expected counter, and a refused frame leaves that count where it was.
 */
#include "DovelKit/Relay/RelayControlFramer.hpp"

#include <gtest/gtest.h>

#include "support/FrameForge.hpp"

namespace dovel {
namespace {

using RelayE2E::Frame;
using RelayE2E::FrameForge;
using RelayE2E::FrameType;

const RelayE2E::SessionId sessionId{1, 2, 3};
const RelayE2E::Key keyC2S{1};
const RelayE2E::Key keyS2C{2};

// Encodes one frame as the hub would send it: by default a wsframe for request 7 in sessionId,
// sealed under keyS2C. Each parameter can be changed on its own to make a foreign frame.
Bytes hubFrame(std::uint32_t counter, std::string_view text, FrameType type = FrameType::wsframe,
               std::uint64_t reqId = 7, const RelayE2E::SessionId& session = sessionId,
               const RelayE2E::Key& key = keyS2C) {
  return FrameForge::seal(type, session, reqId, counter, bytesOf(text), key).encoded();
}

// sealEstablish takes counter 0, so the first sealOutbound carries 1. Each seal uses a new
// counter, which is why two seals of the same bytes differ.
TEST(RelayControlFramer, OutboundCountsFromTheEstablishFrame) {
  RelayControlFramer framer(sessionId, keyC2S, keyS2C, 7);
  auto establish = Frame::decode(framer.sealEstablish().value()).value();
  EXPECT_EQ(establish.encoded().size(), 46u);
  EXPECT_EQ(establish.type, FrameType::wsframe);
  EXPECT_EQ(establish.counter, 0u);
  EXPECT_EQ(establish.reqId, 7u);
  EXPECT_EQ(establish.open(keyC2S).value(), Bytes{});
  auto first = framer.sealOutbound(bytesOf("{}")).value();
  auto second = framer.sealOutbound(bytesOf("{}")).value();
  EXPECT_EQ(Frame::decode(first)->counter, 1u);
  EXPECT_EQ(Frame::decode(second)->counter, 2u);
  EXPECT_NE(first, second);

  // The count goes with a move; what was moved from is spent: it seals and
  // opens nothing, and says so rather than hand out empty bytes.
  RelayControlFramer moved(std::move(framer));
  EXPECT_EQ(Frame::decode(moved.sealOutbound(bytesOf("{}")).value())->counter, 3u);
  EXPECT_FALSE(framer.sealOutbound(bytesOf("{}")));  // NOLINT(bugprone-use-after-move)
  // Even a frame that a fresh framer would accept is refused once the framer has been moved from.
  EXPECT_FALSE(framer.openInbound(hubFrame(0, "zero")));
}

TEST(RelayControlFramer, InboundInOrderOnly) {
  RelayControlFramer framer(sessionId, keyC2S, keyS2C, 7);
  auto zero = hubFrame(0, "zero"), one = hubFrame(1, "one");
  // Counter 1 is refused before 0 has been taken, and replaying 0 afterwards is refused too.
  // Neither refusal moves the count, so 1 still opens next.
  EXPECT_FALSE(framer.openInbound(one));
  EXPECT_EQ(framer.openInbound(zero), bytesOf("zero"));
  EXPECT_FALSE(framer.openInbound(zero));
  EXPECT_EQ(framer.openInbound(one), bytesOf("one"));
}

TEST(RelayControlFramer, RefusesForeignFramesWithoutMovingTheCount) {
  RelayControlFramer framer(sessionId, keyC2S, keyS2C, 7);
  const RelayE2E::SessionId otherSession{9};
  Bytes tampered = hubFrame(0, "x");
  tampered.back() ^= 1;
  // Each bad frame differs from a good one in exactly one way: its frame type, its request id, its
  // session, its sealing key, a length too short to decode, or a flipped last byte.
  for (const Bytes& bad : {hubFrame(0, "x", FrameType::chunk), hubFrame(0, "x", FrameType::wsframe, 8),
                           hubFrame(0, "x", FrameType::wsframe, 7, otherSession),
                           hubFrame(0, "x", FrameType::wsframe, 7, sessionId, keyC2S), Bytes(45, 1), tampered}) {
    EXPECT_FALSE(framer.openInbound(bad));
  }
  // Counter 0 still opens after all those refusals.
  EXPECT_EQ(framer.openInbound(hubFrame(0, "ok")), bytesOf("ok"));
}

}  // namespace
}  // namespace dovel
