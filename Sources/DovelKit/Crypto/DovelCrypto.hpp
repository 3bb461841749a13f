#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "DovelKit/Crypto/DataEncoding.hpp"

namespace dovel {

// Tokens, fingerprints, secret comparison and the control channel's
// challenge response. Stateless: every function may run on any thread.
namespace DovelCrypto {

// `byteCount` bytes from OpenSSL's CSPRNG. A failing random source aborts
// the program: a weak token is worse than no hub.
Bytes randomBytes(std::size_t byteCount);

// `byteCount` random bytes as unpadded base64url: 43 characters for 32
// bytes, 22 for 16, empty for 0.
std::string makeToken(std::size_t byteCount = 32);

// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view bytes);
std::string sha256Hex(const Bytes& bytes);

// The fingerprint devices pin: sha256Hex of a certificate's DER bytes.
std::string certFingerprint(const Bytes& der);

// True when both byte strings are identical. Hides the contents, not the
// length: every byte is visited when the lengths agree.
bool constantTimeEquals(std::string_view a, std::string_view b);

// constantTimeEquals of both texts lower-cased, so an upper-case hex
// fingerprint or MAC matches the lower-case one made here.
bool verifyPinned(std::string_view actual, std::string_view expected);

// HMAC-SHA256 of `nonce` keyed by the session token's bytes, as 64
// lower-case hexadecimal digits. An empty token is a valid, empty key.
std::string challengeResponse(std::string_view sessionToken, std::string_view nonce);

}  // namespace DovelCrypto

}  // namespace dovel
