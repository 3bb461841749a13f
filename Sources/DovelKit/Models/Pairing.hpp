#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "DovelKit/JSON/RecordFields.hpp"

namespace dovel {

// A device's pairing request, carrying the one-time token from the pairing payload.
struct PairRequest {
  std::string pairingToken;
  std::string deviceId;
  std::string deviceName;
  std::optional<std::string> deviceKind;  // "iphone", "ipad", ...

  static constexpr auto fields = std::tuple{
      field("pairingToken", &PairRequest::pairingToken),
      field("deviceId", &PairRequest::deviceId),
      field("deviceName", &PairRequest::deviceName),
      field("deviceKind", &PairRequest::deviceKind),
  };
  static constexpr std::array<std::string_view, 1> textsNotKept{"pairingToken"};  // compared, never kept
};

// The hub's answer to a successful pairing.
struct PairResponse {
  std::string sessionToken;
  std::string macName;

  static constexpr auto fields = std::tuple{
      field("sessionToken", &PairResponse::sessionToken),
      field("macName", &PairResponse::macName),
  };
};

struct RenameRequest {
  std::string deviceName;

  static constexpr auto fields = std::tuple{field("deviceName", &RenameRequest::deviceName)};
};

// A device's tint request; the index is bounded by the routes, not here.
struct BirdColorRequest {
  std::int64_t index = 0;

  static constexpr auto fields = std::tuple{field("index", &BirdColorRequest::index)};
};

// The hub's record of one paired device, stored in pairings.json.
struct PairingRecord {
  std::string deviceId;
  std::string deviceName;
  std::string sessionToken;
  double pairedAt = 0;
  double lastSeenAt = 0;  // departure: a missing or null "lastSeenAt" reads as pairedAt
  std::optional<std::int64_t> birdIndex;
  std::optional<std::string> deviceKind;

  static constexpr auto fields = std::tuple{
      field("deviceId", &PairingRecord::deviceId),         field("deviceName", &PairingRecord::deviceName),
      field("sessionToken", &PairingRecord::sessionToken), field("pairedAt", &PairingRecord::pairedAt),
      field("lastSeenAt", &PairingRecord::lastSeenAt),     field("birdIndex", &PairingRecord::birdIndex),
      field("deviceKind", &PairingRecord::deviceKind),
  };

  // A record whose `lastSeenAt`, when not given, is its pairing time.
  static PairingRecord make(std::string deviceId, std::string deviceName, std::string sessionToken, double pairedAt,
                            std::optional<double> lastSeenAt = std::nullopt,
                            std::optional<std::int64_t> birdIndex = std::nullopt,
                            std::optional<std::string> deviceKind = std::nullopt);

  [[nodiscard]] const std::string& id() const { return deviceId; }
};

template <>
struct Coder<PairingRecord> {
  static bool decode(const boost::json::value& json, PairingRecord& out, DecodeContext& context);
  static void encode(JSONWriter& writer, const PairingRecord& value);
};

}  // namespace dovel
