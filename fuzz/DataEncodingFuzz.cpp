// The base64url, base64, hex and percent readers on any text; each writer's
// output reads back to the same bytes.

#include "DovelKit/Crypto/DataEncoding.hpp"
#include "DovelKit/Protocol/DovelProtocol.hpp"
#include "FuzzCheck.hpp"

using namespace dovel;
using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto text = fuzz::text(data, size);
  Bytes raw(data, data + size);

  // Writers: every byte string survives each encoding.
  check(bytesFromBase64URL(base64URLEncodedString(raw)) == raw, "base64url round trip");
  check(bytesFromBase64URL(base64EncodedString(raw)) == raw, "base64url reads standard base64");
  check(bytesFromBase64(base64EncodedString(raw)) == raw, "base64 round trip");
  check(bytesFromHex(hexString(raw)) == raw, "hex round trip");
  check(percentDecoded(percentEncoded(text)) == std::string(text), "percent round trip");

  // Readers: what they accept writes back to text that reads the same.
  if (auto bytes = bytesFromBase64URL(text)) {
    auto written = base64URLEncodedString(*bytes);
    check(written.size() <= text.size(), "base64url text is never shorter than its canonical form");
    check(bytesFromBase64URL(written) == bytes, "read base64url writes back");
  }
  if (auto bytes = bytesFromBase64(text)) {
    check(base64EncodedString(*bytes).size() == text.size(), "standard base64 keeps its length");
    check(bytesFromBase64(base64EncodedString(*bytes)) == bytes, "read base64 writes back");
  }
  if (auto bytes = bytesFromHex(text)) {
    auto written = hexString(*bytes);
    check(written.size() == text.size(), "hex keeps its length");
    check(bytesFromHex(written) == bytes, "read hex writes back");
  }
  if (auto decoded = percentDecoded(text)) {
    check(percentDecoded(percentEncoded(*decoded)) == decoded, "read percent text writes back");
  }
  return 0;
}
