/*
 * Implements the stateless crypto helpers on OpenSSL: random bytes and tokens, SHA-256 hex
 * digests, a constant-time comparison, pinned-value checks and the HMAC-SHA256 challenge response.
 * A failing random source or a failing HMAC prints the queued OpenSSL error and aborts, so callers
 * never receive a weak or empty result. verifyPinned lower-cases both texts with utf8proc before
 * the constant-time compare, so a difference in case alone never causes a mismatch.
 */
#include "DovelKit/Crypto/DovelCrypto.hpp"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include <utf8proc.h>

namespace dovel::DovelCrypto {

namespace {

// Prints the first queued OpenSSL error code and aborts, so no caller continues after a
// random-source failure.
[[noreturn]] void randomSourceFailed() {
  std::fprintf(stderr,
               "dovel: the system's secure random generator failed (OpenSSL error %lu); stopping "
               "rather than making weak secrets\n",
               ERR_get_error());
  std::abort();
}

// Simple Unicode lower-casing, code point by code point; bytes that are not
// UTF-8 are kept as they are.
std::string lowercased(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  utf8proc_ssize_t size = static_cast<utf8proc_ssize_t>(text.size());
  // Advances by the length utf8proc decodes. An invalid or truncated sequence (length <= 0) copies
  // one raw byte and resumes at the next byte, so no input byte is dropped.
  for (utf8proc_ssize_t i = 0; i < size;) {
    utf8proc_int32_t codePoint = 0;
    auto length = utf8proc_iterate(bytes + i, size - i, &codePoint);
    if (length <= 0) {
      out.push_back(text[static_cast<std::size_t>(i)]);
      ++i;
      continue;
    }
    utf8proc_uint8_t encoded[4];
    // Lower-casing can change a code point's encoded length, so the output is appended using the
    // count that encode returns, which is at most 4 bytes.
    auto written = utf8proc_encode_char(utf8proc_tolower(codePoint), encoded);
    out.append(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(written));
    i += length;
  }
  return out;
}

}  // namespace

Bytes randomBytes(std::size_t byteCount) {
  Bytes bytes(byteCount);
  for (std::size_t done = 0; done < byteCount;) {
    // RAND_bytes takes an int count, so a request larger than INT_MAX is filled in INT_MAX-sized
    // chunks; a 32-byte token is filled in one call of 32.
    int chunk = static_cast<int>(std::min<std::size_t>(byteCount - done, INT_MAX));
    if (RAND_bytes(bytes.data() + done, chunk) != 1) randomSourceFailed();
    done += static_cast<std::size_t>(chunk);
  }
  return bytes;
}

std::string makeToken(std::size_t byteCount) { return base64URLEncodedString(randomBytes(byteCount)); }

std::string sha256Hex(std::string_view bytes) { return dovel::sha256Hex(bytes); }

std::string sha256Hex(const Bytes& bytes) { return dovel::sha256Hex(bytes); }

std::string certFingerprint(const Bytes& der) { return dovel::sha256Hex(der); }

bool constantTimeEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // CRYPTO_memcmp visits every byte and cannot be shortened by the compiler.
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool verifyPinned(std::string_view actual, std::string_view expected) {
  return constantTimeEquals(lowercased(actual), lowercased(expected));
}

std::string challengeResponse(std::string_view sessionToken, std::string_view nonce) {
  // OpenSSL refuses null pointers even for zero lengths.
  static const unsigned char emptyKey = 0;
  const void* key = sessionToken.empty() ? static_cast<const void*>(&emptyKey) : sessionToken.data();
  const unsigned char* message = nonce.empty() ? &emptyKey : reinterpret_cast<const unsigned char*>(nonce.data());
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int macLength = 0;
  const unsigned char* result =
      HMAC(EVP_sha256(), key, static_cast<int>(sessionToken.size()), message, nonce.size(), mac, &macLength);
  // HMAC-SHA256 with a built-in digest fails only when memory runs out.
  if (result == nullptr) {
    std::fprintf(stderr, "dovel: HMAC-SHA256 failed (OpenSSL error %lu)\n", ERR_get_error());
    std::abort();
  }
  // SHA-256 gives a macLength of 32, which hexString turns into 64 digits.
  return hexString(mac, macLength);
}

}  // namespace dovel::DovelCrypto
