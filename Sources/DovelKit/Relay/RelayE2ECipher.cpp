#include "DovelKit/Relay/RelayE2ECipher.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace dovel::RelayE2E {

namespace {

// EVP_aes_256_gcm() makes OpenSSL look the cipher up, under a lock, on
// every init; one explicit fetch serves every frame.
const EVP_CIPHER* aes256GCM() {
  static const EVP_CIPHER* const cipher = [] {
    const EVP_CIPHER* fetched = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    return fetched ? fetched : EVP_aes_256_gcm();
  }();
  return cipher;
}

// AES-GCM with a fixed key size and nonce cannot fail on valid arguments;
// a failure here means a broken OpenSSL, not bad input.
[[noreturn]] void cipherBroken() { std::abort(); }

// Constant time, like CRYPTO_memcmp, but a word at a time: it runs once per
// frame.
bool sameKey(const Key& a, const Key& b) {
  std::uint64_t difference = 0;
  for (std::size_t i = 0; i < a.size(); i += sizeof difference) {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::memcpy(&x, a.data() + i, sizeof x);
    std::memcpy(&y, b.data() + i, sizeof y);
    difference |= x ^ y;
  }
  return difference == 0;
}

// One direction's cipher context on one thread, keyed with the last key it
// was given. A new key costs a fresh context and key expansion; the same key
// only sets the nonce, which also resets the tag and counters.
class KeyedContext {
 public:
  explicit KeyedContext(bool sealing) : sealing_(sealing ? 1 : 0), context_(EVP_CIPHER_CTX_new()) {
    if (!context_) cipherBroken();
  }
  ~KeyedContext() {
    OPENSSL_cleanse(key_.data(), key_.size());
    EVP_CIPHER_CTX_free(context_);  // cleanses the key schedule
  }
  KeyedContext(const KeyedContext&) = delete;
  KeyedContext& operator=(const KeyedContext&) = delete;

  // The context, started for `nonce` under `key`; null when OpenSSL refuses,
  // after which the next call keys the context afresh.
  EVP_CIPHER_CTX* start(const Key& key, const Nonce& nonce) {
    const bool keep = keyed_ && sameKey(key, key_);
    keyed_ = false;
    // A cipher argument resets the context; none keeps the key schedule.
    if (EVP_CipherInit_ex2(context_, keep ? nullptr : aes256GCM(), keep ? nullptr : key.data(), nonce.data(), sealing_,
                           nullptr) != 1) {
      return nullptr;
    }
    key_ = key;
    keyed_ = true;
    return context_;
  }

  // Drops the key after a failed operation, so no half-finished state is reused.
  void forget() { keyed_ = false; }

 private:
  const int sealing_;
  EVP_CIPHER_CTX* const context_;
  Key key_{};
  bool keyed_ = false;
};

KeyedContext& sealingContext() {
  thread_local KeyedContext context(true);
  return context;
}

KeyedContext& openingContext() {
  thread_local KeyedContext context(false);
  return context;
}

}  // namespace

Nonce FrameCipher::nonce(std::uint64_t reqId, std::uint32_t counter) {
  Nonce nonce{};
  for (std::size_t i = 0; i < 8; ++i) nonce[i] = static_cast<std::uint8_t>(reqId >> (56 - 8 * i));
  for (std::size_t i = 0; i < 4; ++i) nonce[8 + i] = static_cast<std::uint8_t>(counter >> (24 - 8 * i));
  return nonce;
}

void FrameCipher::seal(const Key& key, const Nonce& nonce, const std::uint8_t* aad, std::size_t aadSize,
                       const std::uint8_t* plaintext, std::size_t size, std::uint8_t* out) {
  if (size > static_cast<std::size_t>(INT_MAX) || aadSize > static_cast<std::size_t>(INT_MAX)) cipherBroken();
  EVP_CIPHER_CTX* context = sealingContext().start(key, nonce);
  int length = 0;
  if (!context || EVP_EncryptUpdate(context, nullptr, &length, aad, static_cast<int>(aadSize)) != 1 ||
      (size > 0 && EVP_EncryptUpdate(context, out, &length, plaintext, static_cast<int>(size)) != 1) ||
      EVP_EncryptFinal_ex(context, out + size, &length) != 1 ||
      EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, static_cast<int>(tagSize), out + size) != 1) {
    cipherBroken();
  }
}

bool FrameCipher::open(const Key& key, const Nonce& nonce, const std::uint8_t* aad, std::size_t aadSize,
                       const std::uint8_t* sealed, std::size_t sealedSize, std::uint8_t* out) {
  if (sealedSize < tagSize) return false;
  const std::size_t size = sealedSize - tagSize;
  if (size > static_cast<std::size_t>(INT_MAX) || aadSize > static_cast<std::size_t>(INT_MAX)) return false;
  // OpenSSL takes the expected tag through a non-const pointer; it only reads it.
  std::array<std::uint8_t, tagSize> tag{};
  std::copy(sealed + size, sealed + sealedSize, tag.begin());
  auto& keyed = openingContext();
  EVP_CIPHER_CTX* context = keyed.start(key, nonce);
  int length = 0;
  const bool ok = context && EVP_DecryptUpdate(context, nullptr, &length, aad, static_cast<int>(aadSize)) == 1 &&
                  (size == 0 || EVP_DecryptUpdate(context, out, &length, sealed, static_cast<int>(size)) == 1) &&
                  EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_TAG, static_cast<int>(tagSize), tag.data()) == 1 &&
                  EVP_DecryptFinal_ex(context, out + size, &length) == 1;
  if (!ok) keyed.forget();
  return ok;
}

}  // namespace dovel::RelayE2E
