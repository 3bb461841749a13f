/*
 * Builds, parses and splits relay frames. Sealing and opening both rebuild the 30-byte header from
 * the frame's fields and pass it as additional data, under a nonce of request id and counter, so a
 * changed type, session, request id or counter fails authentication. decode only slices bytes into
 * fields, and open then checks them. FrameParser cuts a byte stream at its 4-byte length prefixes
 * into encoded frames for decode.
 */
#include "DovelKit/Relay/RelayE2EFrame.hpp"

#include <algorithm>

#include "DovelKit/Relay/RelayE2ECipher.hpp"

namespace dovel::RelayE2E {

namespace {

using Header = std::array<std::uint8_t, headerSize>;

// Layout: version at byte 0, type at 1, session id at 2 to 17, request id at 18 to 25 and counter
// at 26 to 29, all big-endian; 2 + 16 + 8 + 4 = 30 bytes.
Header headerOf(FrameType type, const SessionId& sessionId, std::uint64_t reqId, std::uint32_t counter) {
  Header header{};
  header[0] = version;
  header[1] = static_cast<std::uint8_t>(type);
  std::copy(sessionId.begin(), sessionId.end(), header.begin() + 2);
  for (std::size_t i = 0; i < 8; ++i) header[18 + i] = static_cast<std::uint8_t>(reqId >> (56 - 8 * i));
  for (std::size_t i = 0; i < 4; ++i) header[26 + i] = static_cast<std::uint8_t>(counter >> (24 - 8 * i));
  return header;
}

}  // namespace

Frame Frame::seal(FrameType type, const SessionId& sessionId, std::uint64_t reqId, std::uint32_t counter,
                  const Bytes& plaintext, const Key& key) {
  // The buffer holds the ciphertext plus the tag: a 10-byte plaintext gives 26 bytes.
  Frame frame{type, sessionId, reqId, counter, Bytes(plaintext.size() + tagSize)};
  const auto aad = headerOf(type, sessionId, reqId, counter);
  FrameCipher::seal(key, FrameCipher::nonce(reqId, counter), aad.data(), aad.size(), plaintext.data(), plaintext.size(),
                    frame.ciphertext.data());
  return frame;
}

Expected<Frame, Failure> Frame::decode(const std::uint8_t* data, std::size_t size) {
  // Anything under 46 bytes (30 of header, 16 of tag) cannot be a frame, even one with an empty
  // plaintext.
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
  // A frame built by hand rather than by decode may hold fewer bytes than a tag.
  if (ciphertext.size() < tagSize) return Failure::badFrame;
  const auto aad = headerOf(type, sessionId, reqId, counter);
  Bytes plaintext(ciphertext.size() - tagSize);
  if (!FrameCipher::open(key, FrameCipher::nonce(reqId, counter), aad.data(), aad.size(), ciphertext.data(),
                         ciphertext.size(), plaintext.data())) {
    return Failure::authFailed;
  }
  return plaintext;
}

Bytes Frame::header() const {
  const auto header = headerOf(type, sessionId, reqId, counter);
  return Bytes(header.begin(), header.end());
}

Bytes Frame::encoded() const {
  Bytes out;
  out.reserve(headerSize + ciphertext.size());
  const auto head = headerOf(type, sessionId, reqId, counter);
  out.insert(out.end(), head.begin(), head.end());
  out.insert(out.end(), ciphertext.begin(), ciphertext.end());
  return out;
}

// One buffer, one copy of the ciphertext: response bodies travel in this form.
Bytes Frame::lengthPrefixed() const {
  Bytes out;
  out.reserve(4 + headerSize + ciphertext.size());
  // The prefix counts header and ciphertext but not itself: a 26-byte ciphertext gives 56.
  appendBigEndian(out, static_cast<std::uint32_t>(headerSize + ciphertext.size()));
  const auto head = headerOf(type, sessionId, reqId, counter);
  out.insert(out.end(), head.begin(), head.end());
  out.insert(out.end(), ciphertext.begin(), ciphertext.end());
  return out;
}

Expected<std::vector<Bytes>, Failure> FrameParser::push(const std::uint8_t* data, std::size_t size) {
  buf_.insert(buf_.end(), data, data + size);
  std::vector<Bytes> frames;
  std::size_t position = 0;
  // Each pass takes one frame whose prefix and body have both fully arrived; a partial prefix or
  // body stays buffered for the next push.
  while (buf_.size() - position >= 4) {
    std::uint32_t length = readUInt32(buf_.data(), position);
    // Checked before the body arrives, so a huge prefix fails at once instead of being buffered.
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
