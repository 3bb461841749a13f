#include "DovelKit/Relay/RelayE2EFrame.hpp"

#include <openssl/evp.h>

#include <climits>
#include <cstdlib>
#include <memory>

namespace dovel::RelayE2E {

namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

constexpr std::size_t nonceSize = 12;

std::array<std::uint8_t, nonceSize> nonceOf(std::uint64_t reqId, std::uint32_t counter) {
  std::array<std::uint8_t, nonceSize> nonce{};
  for (int i = 0; i < 8; ++i) nonce[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(reqId >> (56 - 8 * i));
  for (int i = 0; i < 4; ++i) nonce[static_cast<std::size_t>(8 + i)] = static_cast<std::uint8_t>(counter >> (24 - 8 * i));
  return nonce;
}

Bytes headerOf(FrameType type, const SessionId& sessionId, std::uint64_t reqId, std::uint32_t counter) {
  Bytes header;
  header.reserve(headerSize);
  header.push_back(version);
  header.push_back(static_cast<std::uint8_t>(type));
  header.insert(header.end(), sessionId.begin(), sessionId.end());
  appendBigEndian(header, reqId);
  appendBigEndian(header, counter);
  return header;
}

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
[[noreturn]] void cipherBroken() {
  std::abort();
}

}  // namespace

Frame Frame::seal(FrameType type, const SessionId& sessionId, std::uint64_t reqId, std::uint32_t counter,
                  const Bytes& plaintext, const Key& key) {
  Frame frame{type, sessionId, reqId, counter, {}};
  auto nonce = nonceOf(reqId, counter);
  Bytes aad = frame.header();
  CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!context || plaintext.size() > static_cast<std::size_t>(INT_MAX) ||
      EVP_EncryptInit_ex2(context.get(), aes256GCM(), key.data(), nonce.data(), nullptr) != 1) {
    cipherBroken();
  }
  int length = 0;
  if (EVP_EncryptUpdate(context.get(), nullptr, &length, aad.data(), static_cast<int>(aad.size())) != 1) {
    cipherBroken();
  }
  frame.ciphertext.resize(plaintext.size() + tagSize);
  if (!plaintext.empty() && EVP_EncryptUpdate(context.get(), frame.ciphertext.data(), &length, plaintext.data(),
                                              static_cast<int>(plaintext.size())) != 1) {
    cipherBroken();
  }
  if (EVP_EncryptFinal_ex(context.get(), frame.ciphertext.data() + plaintext.size(), &length) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tagSize),
                          frame.ciphertext.data() + plaintext.size()) != 1) {
    cipherBroken();
  }
  return frame;
}

Expected<Frame, Failure> Frame::decode(const std::uint8_t* data, std::size_t size) {
  if (size < headerSize + tagSize || data[0] != version) return Failure::badFrame;
  auto type = frameType(data[1]);
  if (!type) return Failure::badFrame;
  Frame frame;
  frame.type = *type;
  std::copy(data + 2, data + 2 + sessionIdSize, frame.sessionId.begin());
  frame.reqId = readUInt64(data, 18);
  frame.counter = readUInt32(data, 26);
  frame.ciphertext.assign(data + headerSize, data + size);
  return frame;
}

Expected<Bytes, Failure> Frame::open(const Key& key) const {
  if (ciphertext.size() < tagSize) return Failure::badFrame;
  std::size_t bodySize = ciphertext.size() - tagSize;
  if (bodySize > static_cast<std::size_t>(INT_MAX)) return Failure::badFrame;
  auto nonce = nonceOf(reqId, counter);
  Bytes aad = header();
  CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!context || EVP_DecryptInit_ex2(context.get(), aes256GCM(), key.data(), nonce.data(), nullptr) != 1) {
    return Failure::authFailed;
  }
  int length = 0;
  Bytes plaintext(bodySize);
  Bytes tag(ciphertext.end() - static_cast<std::ptrdiff_t>(tagSize), ciphertext.end());
  bool ok = EVP_DecryptUpdate(context.get(), nullptr, &length, aad.data(), static_cast<int>(aad.size())) == 1 &&
            (bodySize == 0 || EVP_DecryptUpdate(context.get(), plaintext.data(), &length, ciphertext.data(),
                                                static_cast<int>(bodySize)) == 1) &&
            EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tagSize), tag.data()) == 1 &&
            EVP_DecryptFinal_ex(context.get(), plaintext.data() + bodySize, &length) == 1;
  if (!ok) return Failure::authFailed;
  return plaintext;
}

Bytes Frame::header() const { return headerOf(type, sessionId, reqId, counter); }

Bytes Frame::encoded() const {
  Bytes out = header();
  out.insert(out.end(), ciphertext.begin(), ciphertext.end());
  return out;
}

Bytes Frame::lengthPrefixed() const {
  Bytes out;
  out.reserve(4 + headerSize + ciphertext.size());
  appendBigEndian(out, static_cast<std::uint32_t>(headerSize + ciphertext.size()));
  Bytes body = encoded();
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Expected<std::vector<Bytes>, Failure> FrameParser::push(const std::uint8_t* data, std::size_t size) {
  buf_.insert(buf_.end(), data, data + size);
  std::vector<Bytes> frames;
  std::size_t position = 0;
  while (buf_.size() - position >= 4) {
    std::uint32_t length = readUInt32(buf_.data(), position);
    if (length > maxFrameBytes) return Failure::frameTooLarge;
    if (buf_.size() - position - 4 < length) break;
    auto start = buf_.begin() + static_cast<std::ptrdiff_t>(position + 4);
    frames.emplace_back(start, start + length);
    position += 4 + static_cast<std::size_t>(length);
  }
  // Consumed bytes leave once per call, not once per frame.
  buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(position));
  return frames;
}

}  // namespace dovel::RelayE2E
