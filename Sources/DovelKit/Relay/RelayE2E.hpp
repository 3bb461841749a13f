#pragma once

// Constants, failures and byte helpers of the relay end-to-end protocol.
// Every integer on its wire is unsigned big-endian.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "DovelKit/Crypto/DataEncoding.hpp"

namespace dovel::RelayE2E {

inline constexpr std::uint8_t version = 1;     // first byte of every frame; "v" of the handshake
inline constexpr std::size_t headerSize = 30;  // clear header before the ciphertext
inline constexpr std::size_t sessionIdSize = 16;
inline constexpr std::size_t tagSize = 16;                    // AES-GCM tag after the ciphertext
inline constexpr std::uint32_t maxFrameBytes = 17 * 1048576;  // largest length prefix a parser accepts
// Every counter a frame can carry, 2^32: the frames one request id gets each way.
inline constexpr std::uint64_t allCounters = std::uint64_t{UINT32_MAX} + 1;

// An AES-256-GCM key of one direction.
using Key = std::array<std::uint8_t, 32>;

enum class FrameType : std::uint8_t { req = 0, head = 1, chunk = 2, fin = 3, wsframe = 4 };

// The frame type of a raw byte, or nothing.
std::optional<FrameType> frameType(std::uint8_t raw);

// Every failure of the protocol, in this order.
enum class Failure {
  badFrame,         // bytes that do not parse, or a frame of the wrong type, session or request
  authFailed,       // a frame or handshake reply that does not authenticate
  replay,           // a request id already used or below the window
  counterGap,       // a frame out of order
  truncated,        // a response that ends before its fin
  frameTooLarge,    // a length prefix above maxFrameBytes
  unknownSession,   // no such session at the hub
  handshakeFailed,  // the handshake reply is unusable
  badResponse,      // a response frame of an unexpected type
};

// The case name, as "badFrame".
std::string_view failureName(Failure failure);

// `value` as 8 or 4 bytes, most significant first.
Bytes bigEndianBytes(std::uint64_t value);
Bytes bigEndianBytes(std::uint32_t value);
void appendBigEndian(Bytes& out, std::uint64_t value);
void appendBigEndian(Bytes& out, std::uint32_t value);

// Reads 8 or 4 big-endian bytes at `offset`; the caller checks the length.
std::uint64_t readUInt64(const std::uint8_t* data, std::size_t offset);
std::uint32_t readUInt32(const std::uint8_t* data, std::size_t offset);

}  // namespace dovel::RelayE2E
