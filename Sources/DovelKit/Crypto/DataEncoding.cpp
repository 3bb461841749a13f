/*
 * Converts bytes to and from base64, base64url and hexadecimal, and computes SHA-256 through
 * OpenSSL. Both base64 forms share one encoder and one strict decoder: base64url encoding swaps
 * two alphabet characters after encoding, and base64url decoding swaps them back and restores
 * padding before decoding.
 */
#include "DovelKit/Crypto/DataEncoding.hpp"

#include <openssl/sha.h>

#include <array>

namespace dovel {

namespace {

constexpr char kStandardAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps each byte to its 6-bit value, or -1 for any character outside the standard alphabet,
// including '='.
constexpr std::array<std::int8_t, 256> decodeTable() {
  std::array<std::int8_t, 256> table{};
  table.fill(-1);
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kStandardAlphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}

constexpr auto kDecodeTable = decodeTable();

std::string encodeBase64(const Bytes& bytes, bool pad) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Each whole group of three bytes packs into 24 bits and gives four characters, taken 6 bits at
  // a time from the top.
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kStandardAlphabet[(group >> shift) & 63]);
  }
  std::size_t rest = bytes.size() - i;
  // A last group of one byte gives two characters and two of two bytes give three; for example
  // "hi" (0x68 0x69) gives "aGk", then "=" when padded.
  if (rest > 0) {
    std::uint32_t group = bytes[i] << 16;
    if (rest == 2) group |= bytes[i + 1] << 8;
    out.push_back(kStandardAlphabet[(group >> 18) & 63]);
    out.push_back(kStandardAlphabet[(group >> 12) & 63]);
    if (rest == 2) out.push_back(kStandardAlphabet[(group >> 6) & 63]);
    if (pad) out.append(rest == 1 ? "==" : "=");
  }
  return out;
}

// Strict standard base64: length a multiple of four, pads only at the end.
std::optional<Bytes> decodeBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t pads = 0;
  while (pads < text.size() && pads < 2 && text[text.size() - 1 - pads] == '=') ++pads;
  Bytes out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t group = 0;
  int bits = 0;
  // Bits collect six at a time and a byte is emitted each time eight are present; older bits shift
  // out of the 32-bit group harmlessly.
  for (std::size_t i = 0; i < text.size() - pads; ++i) {
    auto value = kDecodeTable[static_cast<unsigned char>(text[i])];
    if (value < 0) return std::nullopt;
    group = (group << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((group >> bits) & 0xff));
    }
  }
  // One data character in the last group cannot make a byte.
  if (pads > 0 && (text.size() - pads) % 4 == 1) return std::nullopt;
  return out;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string base64URLEncodedString(const Bytes& bytes) {
  auto text = encodeBase64(bytes, false);
  for (char& c : text) {
    if (c == '+')
      c = '-';
    else if (c == '/')
      c = '_';
  }
  return text;
}

std::optional<Bytes> bytesFromBase64URL(std::string_view text) {
  std::string standard(text);
  for (char& c : standard) {
    if (c == '-')
      c = '+';
    else if (c == '_')
      c = '/';
  }
  // Restores padding to a multiple of four, so "aGk" becomes "aGk=" and decodes to "hi".
  if (auto rest = standard.size() % 4; rest > 0) standard.append(4 - rest, '=');
  return decodeBase64(standard);
}

std::string base64EncodedString(const Bytes& bytes) { return encodeBase64(bytes, true); }

std::optional<Bytes> bytesFromBase64(std::string_view text) { return decodeBase64(text); }

std::string hexString(const std::uint8_t* data, std::size_t size) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out(size * 2, '0');
  for (std::size_t i = 0; i < size; ++i) {
    out[2 * i] = digits[data[i] >> 4];
    out[2 * i + 1] = digits[data[i] & 0xf];
  }
  return out;
}

std::string hexString(const Bytes& bytes) { return hexString(bytes.data(), bytes.size()); }

std::optional<Bytes> bytesFromHex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  Bytes out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int high = hexDigit(text[i]);
    int low = hexDigit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // Each pair gives one byte, the first digit the high half: "7F" gives 127.
    out.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return out;
}

Bytes sha256(std::string_view data) {
  // The buffer is sized to SHA256_DIGEST_LENGTH, 32 bytes, before OpenSSL fills it.
  Bytes digest(SHA256_DIGEST_LENGTH);
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest.data());
  return digest;
}

std::string sha256Hex(std::string_view data) { return hexString(sha256(data)); }

}  // namespace dovel
