// PairingPayload::fromQRString on any scanned text. A read payload survives
// the JSON form, the base64url fragment form and, where its fields allow, the
// compact link.

#include <algorithm>

#include "DovelKit/Crypto/DataEncoding.hpp"
#include "DovelKit/Models/PairingPayload.hpp"
#include "FuzzCheck.hpp"

using namespace dovel;
using fuzz::check;

namespace {

bool isLowerHex(std::string_view text) {
  return text.size() % 2 == 0 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool fitsCompactField(const std::optional<std::string>& text) {
  return !text || (!text->empty() && text->find('~') == std::string::npos);
}

// The compact link leaves out schemaVersion and macName, cannot carry "~" in
// a field or an empty optional, and carries the fingerprint as bytes.
bool fitsCompactLink(const PairingPayload& payload) {
  return payload.host.find('~') == std::string::npos && payload.pairingToken.find('~') == std::string::npos &&
         isLowerHex(payload.certFingerprint) && fitsCompactField(payload.macAddress) &&
         fitsCompactField(payload.macKind);
}

// A compact link may carry any bytes; JSON carries UTF-8 only.
bool textsAreUTF8(const PairingPayload& p) {
  return fuzz::isUTF8(p.host) && fuzz::isUTF8(p.pairingToken) && fuzz::isUTF8(p.certFingerprint) &&
         fuzz::isUTF8(p.macName) && fuzz::isUTF8(p.macAddress.value_or("")) && fuzz::isUTF8(p.macKind.value_or(""));
}

void checkRoundTrips(const PairingPayload& payload) {
  bool exact = textsAreUTF8(payload);
  auto json = payload.qrEncoded();
  check(bool(json), "a read payload encodes");
  auto fromJSON = PairingPayload::fromQRData(*json);
  check(bool(fromJSON), "the JSON form reads back");
  check(!exact || *fromJSON == payload, "JSON form round trip");

  std::string fragmentLink = std::string(PairingPayload::pairingURLBase) + "#" + base64URLEncodedString(bytesOf(*json));
  auto fromFragment = PairingPayload::fromQRString(fragmentLink);
  check(bool(fromFragment), "the base64url fragment reads back");
  check(!exact || *fromFragment == payload, "base64url fragment round trip");

  if (fitsCompactLink(payload)) {
    auto fromLink = PairingPayload::fromQRString(payload.qrURLString());
    check(bool(fromLink), "the compact link reads back");
    PairingPayload expected = payload;
    expected.schemaVersion = PairingPayload::currentSchemaVersion;
    expected.macName.clear();
    check(*fromLink == expected, "compact link round trip");
  }
}

void readAndCheck(std::string_view text) {
  auto payload = PairingPayload::fromQRString(text);
  if (payload) {
    checkRoundTrips(*payload);
  } else if (const auto* error = std::get_if<DecodeError>(&payload.error())) {
    (void)error->message();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto text = fuzz::text(data, size);
  readAndCheck(text);
  // The same bytes as the fields of a compact link, which few inputs reach otherwise.
  readAndCheck(std::string(PairingPayload::pairingURLBase) + "#D3~" + std::string(text));
  return 0;
}
