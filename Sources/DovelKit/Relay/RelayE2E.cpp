/*
 * Implements the protocol's byte helpers and names. A raw type byte is checked against the enum's
 * range, each failure maps to its case name, and integers are written and read most significant
 * byte first.
 */
#include "DovelKit/Relay/RelayE2E.hpp"

namespace dovel::RelayE2E {

std::optional<FrameType> frameType(std::uint8_t raw) {
  // The types run from 0 to 4 without gaps, so any byte above wsframe, such as 5 or 255, is no
  // type.
  if (raw > static_cast<std::uint8_t>(FrameType::wsframe)) return std::nullopt;
  return static_cast<FrameType>(raw);
}

std::string_view failureName(Failure failure) {
  switch (failure) {
    case Failure::badFrame:
      return "badFrame";
    case Failure::authFailed:
      return "authFailed";
    case Failure::replay:
      return "replay";
    case Failure::counterGap:
      return "counterGap";
    case Failure::truncated:
      return "truncated";
    case Failure::frameTooLarge:
      return "frameTooLarge";
    case Failure::unknownSession:
      return "unknownSession";
    case Failure::handshakeFailed:
      return "handshakeFailed";
    case Failure::badResponse:
      return "badResponse";
  }
  // Reached only for a value outside the enumerators, such as a Failure cast from an unchecked
  // integer.
  return "unknown";
}

void appendBigEndian(Bytes& out, std::uint64_t value) {
  // Shifts of 56, 48, and so on down to 0 take each byte from the top: 0x0102 becomes six zero
  // bytes, then 01, 02.
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void appendBigEndian(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

Bytes bigEndianBytes(std::uint64_t value) {
  Bytes out;
  appendBigEndian(out, value);
  return out;
}

Bytes bigEndianBytes(std::uint32_t value) {
  Bytes out;
  appendBigEndian(out, value);
  return out;
}

std::uint64_t readUInt64(const std::uint8_t* data, std::size_t offset) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 8; ++i) value = (value << 8) | data[offset + i];
  return value;
}

std::uint32_t readUInt32(const std::uint8_t* data, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | data[offset + i];
  return value;
}

}  // namespace dovel::RelayE2E
