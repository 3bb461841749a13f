#include "DovelKit/Relay/RelayE2EInbound.hpp"

#include <gtest/gtest.h>

#include <cstdint>

#include "support/FrameForge.hpp"

namespace dovel {
namespace {

using RelayE2E::Failure;
using RelayE2E::FrameForge;
using RelayE2E::FrameType;

// The last counters a frame can carry are each taken once, in order; past
// them nothing opens, not even the channel's first frames replayed by the
// relay, which a 32-bit count would take again once it wrapped to 0.
TEST(RelayE2EInbound, OpensNothingOnceEveryCounterIsTaken) {
  const RelayE2E::SessionId session{1, 2, 3};
  const RelayE2E::Key key{4};
  auto frame = [&](std::uint32_t counter) {
    return FrameForge::seal(FrameType::wsframe, session, 7, counter, bytesOf("x"), key).encoded();
  };
  RelayE2EInbound inbound(session, key, 7, UINT32_MAX - 1);
  for (std::uint32_t counter : {UINT32_MAX - 1, UINT32_MAX}) {
    EXPECT_EQ(inbound.open(frame(counter), {FrameType::wsframe}).value().counter, counter);
  }
  for (std::uint32_t replayed : {0u, 1u, UINT32_MAX}) {
    EXPECT_EQ(inbound.open(frame(replayed), {FrameType::wsframe}).error(), Failure::counterGap) << replayed;
  }

  // What is moved from opens nothing; the count goes with the move.
  RelayE2EInbound fresh(session, key, 7);
  RelayE2EInbound moved(std::move(fresh));
  EXPECT_EQ(fresh.open(frame(0), {FrameType::wsframe}).error(),
            Failure::counterGap);  // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(moved.open(frame(0), {FrameType::wsframe}));
}

}  // namespace
}  // namespace dovel
