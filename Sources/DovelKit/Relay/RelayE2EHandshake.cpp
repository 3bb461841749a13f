/*
 * Supplies the handshake's cryptography: X25519 key pairs and their shared secret, HKDF-SHA256
 * expansion of that secret into one key per direction, and hex HMAC-SHA256 tags over the hello and
 * the reply. Every derived or authenticated input starts with the context bytes and carries its
 * text fields behind 2-byte length prefixes, so a byte cannot move from the hub id to the device
 * id without changing the input. OpenSSL failures on fixed-size work abort, while unusable peer
 * input returns nothing.
 */
#include "DovelKit/Relay/RelayE2EHandshake.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <cstdlib>

namespace dovel::RelayE2E {

namespace {

// Fixed-size key material and built-in algorithms: failing here means a
// broken OpenSSL installation, not bad input.
[[noreturn]] void cryptoBroken() { std::abort(); }

// HKDF with SHA-256 over secret, salt and info; the 32-byte Key sets the output length, one
// AES-256 key.
Key hkdf(const Bytes& secret, const Bytes& salt, const Bytes& info) {
  std::unique_ptr<EVP_KDF, decltype(&EVP_KDF_free)> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr), &EVP_KDF_free);
  if (!kdf) cryptoBroken();
  std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> context(EVP_KDF_CTX_new(kdf.get()), &EVP_KDF_CTX_free);
  if (!context) cryptoBroken();
  char digest[] = "SHA256";
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(secret.data()), secret.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<std::uint8_t*>(salt.data()), salt.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<std::uint8_t*>(info.data()), info.size()),
      OSSL_PARAM_construct_end(),
  };
  Key key{};
  if (EVP_KDF_derive(context.get(), key.data(), key.size(), params) != 1) cryptoBroken();
  return key;
}

Bytes hmacSHA256(std::string_view key, const Bytes& message) {
  std::unique_ptr<EVP_MAC, decltype(&EVP_MAC_free)> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr), &EVP_MAC_free);
  if (!mac) cryptoBroken();
  std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)> context(EVP_MAC_CTX_new(mac.get()), &EVP_MAC_CTX_free);
  if (!context) cryptoBroken();
  char digest[] = "SHA256";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                         OSSL_PARAM_construct_end()};
  // OpenSSL refuses a null key pointer even for an empty key.
  static const unsigned char empty = 0;
  auto* keyBytes = key.empty() ? &empty : reinterpret_cast<const unsigned char*>(key.data());
  // HMAC-SHA256 yields 32 bytes; any other reported length aborts as a broken library.
  Bytes out(32);
  std::size_t length = 0;
  if (EVP_MAC_init(context.get(), keyBytes, key.size(), params) != 1 ||
      EVP_MAC_update(context.get(), message.data(), message.size()) != 1 ||
      EVP_MAC_final(context.get(), out.data(), &length, out.size()) != 1 || length != out.size()) {
    cryptoBroken();
  }
  return out;
}

void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

void append(Bytes& out, std::string_view more) { out.insert(out.end(), more.begin(), more.end()); }

}  // namespace

void X25519KeyPair::freeKey(EVP_PKEY* key) { EVP_PKEY_free(key); }

X25519KeyPair X25519KeyPair::generate() {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519");
  if (!key) cryptoBroken();
  return X25519KeyPair(key);
}

std::optional<X25519KeyPair> X25519KeyPair::fromPrivateKey(const Bytes& privateKey) {
  // An X25519 private key is exactly 32 bytes; other lengths, or bytes OpenSSL refuses, give
  // nothing instead of aborting, since the bytes come from the caller.
  if (privateKey.size() != 32) return std::nullopt;
  EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, privateKey.data(), privateKey.size());
  if (!key) return std::nullopt;
  return X25519KeyPair(key);
}

Bytes X25519KeyPair::publicKey() const {
  Bytes out(publicKeySize);
  std::size_t length = out.size();
  if (EVP_PKEY_get_raw_public_key(key_.get(), out.data(), &length) != 1 || length != publicKeySize) cryptoBroken();
  return out;
}

std::optional<Bytes> X25519KeyPair::sharedSecret(const Bytes& peerPublicKey) const {
  // Peer keys come from outside, so each failure here returns nothing rather than aborting.
  if (peerPublicKey.size() != publicKeySize) return std::nullopt;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> peer(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peerPublicKey.data(), peerPublicKey.size()),
      &EVP_PKEY_free);
  if (!peer) return std::nullopt;
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(EVP_PKEY_CTX_new(key_.get(), nullptr),
                                                                      &EVP_PKEY_CTX_free);
  Bytes secret(32);
  std::size_t length = secret.size();
  // OpenSSL refuses an all-zero result, the sign of a low-order peer key.
  if (!context || EVP_PKEY_derive_init(context.get()) != 1 ||
      EVP_PKEY_derive_set_peer(context.get(), peer.get()) != 1 ||
      EVP_PKEY_derive(context.get(), secret.data(), &length) != 1 || length != secret.size()) {
    return std::nullopt;
  }
  return secret;
}

bool isValidPublicKey(const Bytes& bytes) {
  if (bytes.size() != publicKeySize) return false;
  // Only whether OpenSSL builds a key from the bytes matters; the key is freed at once.
  EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, bytes.data(), bytes.size());
  EVP_PKEY_free(key);
  return key != nullptr;
}

Bytes fieldLengthPrefixed(std::string_view bytes) {
  Bytes out;
  out.reserve(2 + bytes.size());
  // The length goes as 2 bytes, high byte first: "hub" becomes 00 03 followed by the text.
  out.push_back(static_cast<std::uint8_t>(bytes.size() >> 8));
  out.push_back(static_cast<std::uint8_t>(bytes.size()));
  append(out, bytes);
  return out;
}

Bytes fieldLengthPrefixed(const Bytes& bytes) {
  return fieldLengthPrefixed(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

DirectionKeys deriveKeys(const Bytes& sharedSecret, const Bytes& pubA, const Bytes& pubB, std::string_view hubId,
                         std::string_view deviceId) {
  // The salt is both public keys in order, A then B, so both sides must pass them in the same
  // order to derive the same keys.
  Bytes salt = pubA;
  append(salt, pubB);
  Bytes info;
  append(info, context);
  append(info, fieldLengthPrefixed(hubId));
  append(info, fieldLengthPrefixed(deviceId));
  // Both directions share salt and info up to the label; only the trailing "c2s" or "s2c" tells
  // them apart, giving two different keys from one secret.
  Bytes c2sInfo = info;
  append(c2sInfo, std::string_view("c2s"));
  Bytes s2cInfo = std::move(info);
  append(s2cInfo, std::string_view("s2c"));
  return {hkdf(sharedSecret, salt, c2sInfo), hkdf(sharedSecret, salt, s2cInfo)};
}

std::string macHex(std::string_view sessionToken, std::initializer_list<std::string_view> fields,
                   std::initializer_list<const Bytes*> rawParts) {
  Bytes message;
  append(message, context);
  // Text fields get length prefixes; the raw parts are appended bare, in the order given.
  for (auto field : fields) append(message, fieldLengthPrefixed(field));
  for (const Bytes* part : rawParts) append(message, *part);
  // The session token is the HMAC key, and the 32-byte tag is returned as hex.
  return hexString(hmacSHA256(sessionToken, message));
}

std::string helloMAC(std::string_view sessionToken, std::string_view hubId, std::string_view deviceId,
                     const Bytes& pubA) {
  // The hello's tag covers pubA alone after the two ids.
  return macHex(sessionToken, {hubId, deviceId}, {&pubA});
}

// The reply's tag covers pubB, then pubA, then the session id, so it verifies only together with
// the pubA of that hello.
std::string replyMAC(std::string_view sessionToken, std::string_view hubId, std::string_view deviceId,
                     const Bytes& pubB, const Bytes& pubA, const Bytes& sessionId) {
  return macHex(sessionToken, {hubId, deviceId}, {&pubB, &pubA, &sessionId});
}

}  // namespace dovel::RelayE2E
