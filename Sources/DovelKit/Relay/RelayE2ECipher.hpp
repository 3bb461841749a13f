#pragma once

// AES-256-GCM as the relay frames use it: a 12-byte nonce, additional data,
// the 16-byte tag after the ciphertext.
//
// Each thread keeps one sealing and one opening cipher context with the key
// schedule of the last key it saw: the frames of a stream share a key, so a
// frame pays for its nonce only, not for a new context and key expansion.
// Safe on any thread; the contexts are never shared.

#include <array>
#include <cstddef>
#include <cstdint>

#include "DovelKit/Relay/RelayE2E.hpp"

namespace dovel::RelayE2E {

inline constexpr std::size_t nonceSize = 12;
using Nonce = std::array<std::uint8_t, nonceSize>;

struct Frame;

// Reached through Frame alone, whose sealing only the counters' owners
// reach: no other code can seal under a nonce of its own choosing.
class FrameCipher {
 private:
  friend struct Frame;

  // The frame nonce: reqId, then counter, both big-endian.
  static Nonce nonce(std::uint64_t reqId, std::uint32_t counter);

  // Encrypts `size` bytes at `plaintext` into `out`, which has room for
  // size + tagSize bytes: the ciphertext, then the tag. Never fails on sizes
  // below 2^31; larger ones abort, as a broken OpenSSL does.
  static void seal(const Key& key, const Nonce& nonce, const std::uint8_t* aad, std::size_t aadSize,
                   const std::uint8_t* plaintext, std::size_t size, std::uint8_t* out);

  // Authenticates `sealedSize` bytes (ciphertext, then tag; at least tagSize)
  // and decrypts them into `out` (room for sealedSize - tagSize bytes). False
  // for anything that does not verify; `out` then holds no usable bytes.
  [[nodiscard]] static bool open(const Key& key, const Nonce& nonce, const std::uint8_t* aad, std::size_t aadSize,
                                 const std::uint8_t* sealed, std::size_t sealedSize, std::uint8_t* out);
};

}  // namespace dovel::RelayE2E
