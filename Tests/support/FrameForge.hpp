#pragma once

// Seals relay frames at any counter, past the owners the product seals
// through: for frames a misbehaving peer or relay might send, known-answer
// vectors, benchmarks and the fuzzer.

#include "DovelKit/Relay/RelayE2EFrame.hpp"

namespace dovel::RelayE2E {

struct FrameForge {
  static Frame seal(FrameType type, const SessionId& sessionId, std::uint64_t reqId, std::uint32_t counter,
                    const Bytes& plaintext, const Key& key) {
    return Frame::seal(type, sessionId, reqId, counter, plaintext, key);
  }
};

}  // namespace dovel::RelayE2E
