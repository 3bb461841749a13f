#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dovel {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }
inline std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Unpadded base64url (RFC 4648 section 5): 16 bytes give 22 characters.
std::string base64URLEncodedString(const Bytes& bytes);
// Reads base64url or standard base64, padded or not; nothing on any other character.
std::optional<Bytes> bytesFromBase64URL(std::string_view text);

// Standard padded base64 (RFC 4648 section 4), as PNG icons travel in JSON.
std::string base64EncodedString(const Bytes& bytes);
std::optional<Bytes> bytesFromBase64(std::string_view text);

// Lower-case hexadecimal, two digits per byte.
std::string hexString(const Bytes& bytes);
std::string hexString(const std::uint8_t* data, std::size_t size);
// Accepts either letter case; nothing for an odd length or a non-digit.
std::optional<Bytes> bytesFromHex(std::string_view text);

// The SHA-256 digest of `data` as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view data);
inline std::string sha256Hex(const Bytes& data) {
  return sha256Hex(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}
// The raw 32-byte SHA-256 digest.
Bytes sha256(std::string_view data);

}  // namespace dovel
