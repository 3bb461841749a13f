/*
 * Encodes and decodes the plaintext of request and head frames. The metadata uses the JSON record
 * coding, and a 4-byte big-endian length separates the request's JSON from its raw body.
 */
#include "DovelKit/Relay/RelayE2EMessages.hpp"

#include <limits>

#include "DovelKit/JSON/RecordCoding.hpp"

namespace dovel::RelayE2E {

namespace {

std::string_view textView(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The records hold only strings and an integer: encoding cannot fail.
template <class T>
std::string jsonOf(const T& value) {
  auto json = encodeJSON(value);
  return json ? std::move(*json) : std::string("{}");
}

}  // namespace

Bytes encodeReq(std::string_view method, std::string_view path, const Headers& headers, const Bytes& body) {
  std::string json = jsonOf(ReqMeta{std::string(method), std::string(path), headers});
  Bytes out;
  // Example: 40 bytes of JSON and a 10-byte body give 4 + 40 + 10 = 54 bytes.
  out.reserve(4 + json.size() + body.size());
  appendBigEndian(out, static_cast<std::uint32_t>(json.size()));
  out.insert(out.end(), json.begin(), json.end());
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Expected<Request, Failure> decodeReq(const Bytes& plaintext) {
  if (plaintext.size() < 4) return Failure::badFrame;
  std::uint64_t length = readUInt32(plaintext.data(), 0);
  // Reached only with at least 4 bytes, so size() - 4 cannot wrap; a 10-byte plaintext declaring
  // length 7 has 6 bytes left and is refused.
  if (plaintext.size() - 4 < length) return Failure::badFrame;
  auto meta = decodeJSON<ReqMeta>(textView(plaintext.data() + 4, static_cast<std::size_t>(length)));
  if (!meta) return Failure::badFrame;
  // The body is whatever follows the JSON, and may be empty.
  auto bodyStart = plaintext.begin() + 4 + static_cast<std::ptrdiff_t>(length);
  return Request{std::move(meta->method), std::move(meta->path), std::move(meta->headers),
                 Bytes(bodyStart, plaintext.end())};
}

Bytes encodeHead(int status, const Headers& headers) { return bytesOf(jsonOf(HeadMeta{status, headers})); }

Expected<Head, Failure> decodeHead(const Bytes& plaintext) {
  auto meta = decodeJSON<HeadMeta>(textView(plaintext.data(), plaintext.size()));
  // status decodes as a 64-bit integer, so it is range-checked before the cast to int.
  if (!meta || meta->status < std::numeric_limits<int>::min() || meta->status > std::numeric_limits<int>::max()) {
    return Failure::badFrame;
  }
  return Head{static_cast<int>(meta->status), std::move(meta->headers)};
}

}  // namespace dovel::RelayE2E
