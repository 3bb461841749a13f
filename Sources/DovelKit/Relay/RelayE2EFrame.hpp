#pragma once

// One sealed frame of the relay end-to-end protocol: a 30-byte clear header
// (version, type, session id, request id, counter) that is authenticated as
// AES-GCM additional data, then the ciphertext and its 16-byte tag.

#include <array>
#include <cstdint>
#include <vector>

#include "DovelKit/Base/Expected.hpp"
#include "DovelKit/Relay/RelayE2E.hpp"

namespace dovel {
class RelayE2EOutbound;
}

namespace dovel::RelayE2E {

using SessionId = std::array<std::uint8_t, sessionIdSize>;

// Tests, benchmarks and the fuzzer seal frames at counters of their own
// choosing through this; nothing in the product defines it.
struct FrameForge;

struct Frame {
  FrameType type = FrameType::req;
  SessionId sessionId{};
  std::uint64_t reqId = 0;
  std::uint32_t counter = 0;
  Bytes ciphertext;  // ciphertext followed by the GCM tag

  // Parses encoded bytes without decrypting: badFrame when shorter than
  // header and tag, or when the version or type byte is wrong.
  static Expected<Frame, Failure> decode(const std::uint8_t* data, std::size_t size);
  static Expected<Frame, Failure> decode(const Bytes& bytes) { return decode(bytes.data(), bytes.size()); }

  // The plaintext: badFrame for a ciphertext shorter than the tag,
  // authFailed for any key, header or ciphertext that does not verify.
  [[nodiscard]] Expected<Bytes, Failure> open(const Key& key) const;

  [[nodiscard]] Bytes header() const;
  [[nodiscard]] Bytes encoded() const;
  // The frame's 4-byte big-endian length prefix, then `encoded()`: the form
  // of response frames in a stream. (Handshake fields take the 2-byte
  // fieldLengthPrefixed instead.)
  [[nodiscard]] Bytes lengthPrefixed() const;

 private:
  friend class dovel::RelayE2EOutbound;
  friend struct FrameForge;

  // Encrypts under `key` with the nonce reqId ‖ counter. Only the owner of
  // the counters seals, so no two frames share a key, request id and counter.
  static Frame seal(FrameType type, const SessionId& sessionId, std::uint64_t reqId, std::uint32_t counter,
                    const Bytes& plaintext, const Key& key);
};

// Splits a stream of length-prefixed frames. One user at a time.
class FrameParser {
 public:
  // Appends `bytes` and returns the encoded frames completed so far, in
  // order. frameTooLarge ends the stream: the parser is then discarded.
  Expected<std::vector<Bytes>, Failure> push(const std::uint8_t* data, std::size_t size);
  Expected<std::vector<Bytes>, Failure> push(const Bytes& bytes) { return push(bytes.data(), bytes.size()); }

  [[nodiscard]] std::size_t buffered() const { return buf_.size(); }

 private:
  Bytes buf_;  // received and not yet consumed
};

}  // namespace dovel::RelayE2E
