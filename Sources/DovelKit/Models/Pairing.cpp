/*
 * Builds pairing records and decodes stored ones. A missing or null lastSeenAt is filled from
 * pairedAt before the generic record decoder reads the members. Encoding is the generic record
 * encoding, unchanged.
 */
#include "DovelKit/Models/Pairing.hpp"

#include <boost/json/object.hpp>

#include "DovelKit/JSON/RecordCoding.hpp"

namespace dovel {

PairingRecord PairingRecord::make(std::string deviceId, std::string deviceName, std::string sessionToken,
                                  double pairedAt, std::optional<double> lastSeenAt,
                                  std::optional<std::int64_t> birdIndex, std::optional<std::string> deviceKind) {
  // When lastSeenAt is not given it takes pairedAt: make(id, name, token, 100) gives lastSeenAt
  // 100.
  return {std::move(deviceId), std::move(deviceName), std::move(sessionToken), pairedAt, lastSeenAt.value_or(pairedAt),
          birdIndex,           std::move(deviceKind)};
}

bool Coder<PairingRecord>::decode(const boost::json::value& json, PairingRecord& out, DecodeContext& context) {
  const auto* object = json.if_object();
  if (!object) return context.failKind("an object", json);
  const auto* lastSeenAt = object->if_contains("lastSeenAt");
  const auto* pairedAt = object->if_contains("pairedAt");
  // Without "pairedAt" the record fails there first, so nothing needs filling in.
  if ((lastSeenAt && !lastSeenAt->is_null()) || !pairedAt) {
    return RecordCoder<PairingRecord>::decodeMembers(*object, out, context);
  }
  // A stored record without a last-seen time was last seen when it paired.
  boost::json::object filled = *object;
  // A pairedAt of 1700 gives lastSeenAt 1700, also when the stored key held null.
  filled["lastSeenAt"] = *pairedAt;
  return RecordCoder<PairingRecord>::decodeMembers(filled, out, context);
}

void Coder<PairingRecord>::encode(JSONWriter& writer, const PairingRecord& value) {
  RecordCoder<PairingRecord>::encode(writer, value);
}

}  // namespace dovel
