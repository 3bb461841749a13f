#pragma once

// The relay handshake: one X25519 exchange per session, authenticated with
// HMACs keyed by the device's pairing session token, and HKDF-SHA256 keys
// for each direction bound to the hub id, the device id and `context`.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "DovelKit/JSON/RecordFields.hpp"
#include "DovelKit/Relay/RelayE2E.hpp"

typedef struct evp_pkey_st EVP_PKEY;

namespace dovel::RelayE2E {

// The protocol label (18 ASCII bytes) in every key derivation and MAC.
inline constexpr std::string_view context = "dovel-relay-e2e-v1";
static_assert(context.size() == 18);

inline constexpr std::size_t publicKeySize = 32;

// The device's opening message.
struct Hello {
  std::int64_t v = 0;
  std::string deviceId;
  std::string pub;  // pubA, standard base64 with padding
  std::string mac;  // helloMAC, lower-case hex

  static constexpr auto fields = std::tuple{
      field("v", &Hello::v),
      field("deviceId", &Hello::deviceId),
      field("pub", &Hello::pub),
      field("mac", &Hello::mac),
  };
};

// The hub's answer.
struct Reply {
  std::int64_t v = 0;
  std::string sessionId;  // base64url without padding
  std::string pub;        // pubB, standard base64 with padding
  std::string mac;        // replyMAC, lower-case hex

  static constexpr auto fields = std::tuple{
      field("v", &Reply::v),
      field("sessionId", &Reply::sessionId),
      field("pub", &Reply::pub),
      field("mac", &Reply::mac),
  };
};

// An X25519 key pair that lives for one handshake.
class X25519KeyPair {
 public:
  static X25519KeyPair generate();
  // From 32 raw private-key bytes (known-answer tests); nothing for another size.
  static std::optional<X25519KeyPair> fromPrivateKey(const Bytes& privateKey);

  [[nodiscard]] Bytes publicKey() const;  // 32 raw bytes
  // The shared secret with `peerPublicKey`; nothing when the key is not a
  // usable X25519 key (wrong size, or a low-order point giving zero).
  [[nodiscard]] std::optional<Bytes> sharedSecret(const Bytes& peerPublicKey) const;

 private:
  explicit X25519KeyPair(EVP_PKEY* key) : key_(key, &freeKey) {}
  static void freeKey(EVP_PKEY* key);
  std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key_;
};

// True when `bytes` are 32 bytes that OpenSSL takes as an X25519 public key.
bool isValidPublicKey(const Bytes& bytes);

// The 2-byte big-endian length (low 16 bits of the size) and then the bytes:
// how handshake fields are framed in MACs and key derivation. (Frames take
// the 4-byte Frame::lengthPrefixed.)
Bytes fieldLengthPrefixed(std::string_view bytes);
Bytes fieldLengthPrefixed(const Bytes& bytes);

struct DirectionKeys {
  Key c2s;  // seals device → hub
  Key s2c;  // seals hub → device
};

// HKDF-SHA256 of the shared secret, salt pubA ‖ pubB, info
// context ‖ fieldLengthPrefixed(hubId) ‖ fieldLengthPrefixed(deviceId) ‖ "c2s"/"s2c".
DirectionKeys deriveKeys(const Bytes& sharedSecret, const Bytes& pubA, const Bytes& pubB, std::string_view hubId,
                         std::string_view deviceId);

// HMAC-SHA256 keyed by the token over context, each field length-prefixed,
// then each raw part as is; 64 lower-case hex digits.
std::string macHex(std::string_view sessionToken, std::initializer_list<std::string_view> fields,
                   std::initializer_list<const Bytes*> rawParts);

std::string helloMAC(std::string_view sessionToken, std::string_view hubId, std::string_view deviceId,
                     const Bytes& pubA);
std::string replyMAC(std::string_view sessionToken, std::string_view hubId, std::string_view deviceId,
                     const Bytes& pubB, const Bytes& pubA, const Bytes& sessionId);

}  // namespace dovel::RelayE2E
