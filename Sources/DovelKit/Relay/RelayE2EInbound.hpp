#pragma once

#include <cstdint>
#include <initializer_list>

#include "DovelKit/Base/Expected.hpp"
#include "DovelKit/Relay/RelayE2E.hpp"
#include "DovelKit/Relay/RelayE2EFrame.hpp"

namespace dovel {

// The frames one end receives under one request id of one session, opened
// with the key of their direction: the device's control frames at the hub,
// the hub's control frames and answers at the device. The one owner of
// their counter: it takes each counter once, in order, and opens nothing
// once all 2^32 are taken (where the sending owner stops too), so no frame
// the relay replays is taken a second time, however long the channel.
// Move-only (what is moved from opens nothing); one thread at a time.
class RelayE2EInbound {
 public:
  struct Opened {
    RelayE2E::FrameType type = RelayE2E::FrameType::req;
    std::uint32_t counter = 0;
    Bytes plaintext;
  };

  // Takes counters from `next` on: the hub's end of a control channel has
  // opened the channel's first frame already.
  RelayE2EInbound(const RelayE2E::SessionId& sessionId, const RelayE2E::Key& key, std::uint64_t reqId,
                  std::uint64_t next = 0)
      : sessionId_(sessionId), key_(key), reqId_(reqId), next_(next) {}
  RelayE2EInbound(RelayE2EInbound&& other) noexcept;
  RelayE2EInbound(const RelayE2EInbound&) = delete;
  RelayE2EInbound& operator=(const RelayE2EInbound&) = delete;

  // The next frame in order, opened, when it is one of `types`: badFrame
  // for bytes that are no frame or a frame of another session, request or
  // type; counterGap for any counter but the next (every counter once all
  // are taken); authFailed for one that does not authenticate. The count
  // moves on only for a frame that opens.
  Expected<Opened, RelayE2E::Failure> open(const Bytes& encoded, std::initializer_list<RelayE2E::FrameType> types);
  // The counter the next frame must carry, which is the number taken so far.
  [[nodiscard]] std::uint64_t nextCounter() const { return next_; }

 private:
  RelayE2E::SessionId sessionId_;
  RelayE2E::Key key_;
  std::uint64_t reqId_;
  std::uint64_t next_;
};

}  // namespace dovel
