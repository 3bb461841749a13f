#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "DovelKit/JSON/RecordFields.hpp"

namespace dovel {

// Why a compact pairing link did not read. It carries no text: whoever shows
// the failure to a person words it.
enum class PairingPayloadError { malformed };

// A reading failure: a malformed compact link, or the JSON reader's error for
// the two JSON forms.
using PairingPayloadReadError = std::variant<PairingPayloadError, DecodeError>;

// A hub's pairing offer, shown as a QR code: where the device listener is, the
// one-time token, and the certificate fingerprint the device pins.
struct PairingPayload {
  static constexpr std::int64_t currentSchemaVersion = 3;
  // The pairing page; readers ignore everything before the first "#".
  static constexpr std::string_view pairingURLBase = "https://dovel.xyz/pair/";
  // First field of every compact link.
  static constexpr std::string_view compactPrefix = "D3";

  std::int64_t schemaVersion = currentSchemaVersion;
  std::string host;
  std::int64_t port = 0;
  std::string pairingToken;
  std::string certFingerprint;  // SHA-256 as lower-case hexadecimal
  std::string macName;
  std::optional<std::string> macAddress;
  std::optional<std::string> macKind;

  static constexpr auto fields = std::tuple{
      field("schemaVersion", &PairingPayload::schemaVersion),
      field("host", &PairingPayload::host),
      field("port", &PairingPayload::port),
      field("pairingToken", &PairingPayload::pairingToken),
      field("certFingerprint", &PairingPayload::certFingerprint),
      field("macName", &PairingPayload::macName),
      field("macAddress", &PairingPayload::macAddress),
      field("macKind", &PairingPayload::macKind),
  };

  // The JSON form, compact.
  [[nodiscard]] Expected<std::string, EncodeError> qrEncoded() const;
  // Reads the JSON form.
  static Expected<PairingPayload, DecodeError> fromQRData(std::string_view data);

  // The compact link written into QR codes: pairingURLBase, "#", then seven
  // "~"-joined fields. Leaves out schemaVersion and macName. Never fails: a
  // fingerprint that is not hexadecimal is carried unchanged.
  [[nodiscard]] std::string qrURLString() const;

  // Reads a scanned text in any of the three forms: a compact link, a
  // base64url JSON fragment, or plain JSON. The first form that matches
  // decides; a failing form is never followed by another.
  static Expected<PairingPayload, PairingPayloadReadError> fromQRString(std::string_view text);
};

}  // namespace dovel
