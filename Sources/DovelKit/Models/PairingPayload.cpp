/*
 * Writes a pairing offer as JSON or as a compact link, and reads a scanned text in one of three
 * forms. fromQRString chooses the form from the fragment after "#". A fragment that opens with
 * compactPrefix and "~" is split into seven fields. Any other fragment is base64url-decoded to
 * JSON. With no fragment, the whole text is read as JSON. qrURLString shortens the hex fingerprint
 * to base64url, and decodeCompact turns it back into hex.
 */
#include "DovelKit/Models/PairingPayload.hpp"

#include <vector>

#include "DovelKit/Crypto/DataEncoding.hpp"
#include "DovelKit/JSON/RecordCoding.hpp"
#include "DovelKit/Text/DecimalText.hpp"

namespace dovel {
namespace {

constexpr char kSeparator = '~';
constexpr std::size_t kCompactFieldCount = 7;

// Everything after the first "#", unchanged; nothing when there is no "#" or
// nothing follows it.
std::optional<std::string_view> fragment(std::string_view text) {
  auto hash = text.find('#');
  // A trailing "#" with nothing after it counts as no fragment, so the whole text is read as JSON.
  if (hash == std::string_view::npos || hash + 1 == text.size()) return std::nullopt;
  return text.substr(hash + 1);
}

// Empty pieces are kept so an empty optional field holds its place: "a~~b" gives "a", "" and "b".
std::vector<std::string_view> splitKeepingEmpty(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    auto end = text.find(separator, start);
    if (end == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

std::optional<std::string> presentUnlessEmpty(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

std::optional<PairingPayload> decodeCompact(std::string_view compact) {
  auto pieces = splitKeepingEmpty(compact, kSeparator);
  // A "~" inside any field adds a piece, so the count no longer matches and the link fails.
  if (pieces.size() != kCompactFieldCount) return std::nullopt;
  if (pieces[0] != PairingPayload::compactPrefix) return std::nullopt;
  auto port = decimalInteger(pieces[2]);
  if (!port) return std::nullopt;
  auto fingerprint = bytesFromBase64URL(pieces[4]);
  if (!fingerprint) return std::nullopt;

  PairingPayload payload;
  // The link carries neither schemaVersion nor macName, so the current version is set and macName
  // stays empty.
  payload.schemaVersion = PairingPayload::currentSchemaVersion;
  payload.host = std::string(pieces[1]);
  payload.port = *port;
  payload.pairingToken = std::string(pieces[3]);
  payload.certFingerprint = hexString(*fingerprint);
  payload.macAddress = presentUnlessEmpty(pieces[5]);
  payload.macKind = presentUnlessEmpty(pieces[6]);
  return payload;
}

}  // namespace

Expected<std::string, EncodeError> PairingPayload::qrEncoded() const { return encodeJSON(*this); }

Expected<PairingPayload, DecodeError> PairingPayload::fromQRData(std::string_view data) {
  return decodeJSON<PairingPayload>(data);
}

std::string PairingPayload::qrURLString() const {
  auto digest = bytesFromHex(certFingerprint);
  // A fingerprint that is not hexadecimal is written unchanged, so a link is still produced.
  std::string fingerprintField = digest ? base64URLEncodedString(*digest) : certFingerprint;

  const std::string pieces[kCompactFieldCount] = {
      std::string(compactPrefix), host, std::to_string(port), pairingToken, fingerprintField, macAddress.value_or(""),
      macKind.value_or(""),
  };
  std::string link(pairingURLBase);
  link += '#';
  for (std::size_t i = 0; i < kCompactFieldCount; ++i) {
    if (i > 0) link += kSeparator;
    link += pieces[i];
  }
  return link;
}

Expected<PairingPayload, PairingPayloadReadError> PairingPayload::fromQRString(std::string_view text) {
  auto tail = fragment(text);
  // The separator must follow the prefix, so a base64url fragment that only begins with those
  // letters goes on to the JSON reading.
  if (tail && tail->size() > compactPrefix.size() && tail->starts_with(compactPrefix) &&
      (*tail)[compactPrefix.size()] == kSeparator) {
    auto payload = decodeCompact(*tail);
    // A compact fragment that fails is not retried as JSON.
    if (!payload) return PairingPayloadReadError(PairingPayloadError::malformed);
    return *payload;
  }
  std::optional<Bytes> json = tail ? bytesFromBase64URL(*tail) : std::nullopt;
  // A fragment that is not base64url falls back to reading the whole text as JSON.
  auto decoded = json ? fromQRData(textOf(*json)) : fromQRData(text);
  if (!decoded) return PairingPayloadReadError(decoded.error());
  return *decoded;
}

}  // namespace dovel
