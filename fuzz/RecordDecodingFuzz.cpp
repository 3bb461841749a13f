// Every record decoder: the first byte picks the record type, the rest is the
// JSON text. What decodes writes back to text that decodes to an equal value
// and writes back to the same text.

#include <array>
#include <cstdint>
#include <vector>

#include "DovelKit/JSON/RecordCoding.hpp"
#include "DovelKit/Models/Action.hpp"
#include "DovelKit/Models/ControlAuth.hpp"
#include "DovelKit/Models/ControlMessage.hpp"
#include "DovelKit/Models/DataEnvelope.hpp"
#include "DovelKit/Models/MCPToolDTOs.hpp"
#include "DovelKit/Models/Pairing.hpp"
#include "DovelKit/Models/PairingPayload.hpp"
#include "DovelKit/Models/RelayInfo.hpp"
#include "DovelKit/Models/StoreRecord.hpp"
#include "DovelKit/Models/WidgetCapability.hpp"
#include "DovelKit/Models/WidgetIcon.hpp"
#include "DovelKit/Models/WidgetManifest.hpp"
#include "DovelKit/Models/WidgetVersion.hpp"
#include "FuzzCheck.hpp"

using namespace dovel;
using fuzz::check;

namespace {

template <class T>
void roundTrip(std::string_view json) {
  // Decoding is the only step that may fail on fuzz input; a failed decode still builds its error
  // message, so message formatting runs on every rejected input.
  auto value = decodeJSON<T>(json);
  if (!value) {
    (void)value.error().message();
    return;
  }
  // Equality must hold for a record against itself first, or the later equality checks could fail
  // for reasons unrelated to coding.
  check(equal(*value, *value), "a record equals itself");
  auto encoded = encodeJSON(*value);
  check(bool(encoded), "a decoded record encodes");
  // The re-decoded record is compared with the first decoded record, not with the input text,
  // because the input may spell the same value differently.
  auto again = decodeJSON<T>(*encoded);
  check(bool(again), "the encoded record decodes");
  check(equal(*again, *value), "decode, encode, decode gives an equal record");
  auto encodedAgain = encodeJSON(*again);
  // The reference text is the first encoding, not the input, so a fixed point is required:
  // encoding the re-decoded record must give exactly the same text.
  check(encodedAgain && *encodedAgain == *encoded, "encoding is stable");
}

using Decoder = void (*)(std::string_view);

// Append new record types at the end: the first byte of every seed names its entry.
constexpr std::array kDecoders = std::to_array<Decoder>({
    roundTrip<WidgetIcon>,                   // 0
    roundTrip<WidgetManifest>,               // 1
    roundTrip<WidgetVersion>,                // 2
    roundTrip<WidgetCapability>,             // 3
    roundTrip<ActionSpec>,                   // 4
    roundTrip<ActionDefinition>,             // 5
    roundTrip<RegisterActionArgs>,           // 6
    roundTrip<ActionInvocation>,             // 7
    roundTrip<ControlAuth>,                  // 8
    roundTrip<ControlMessage>,               // 9
    roundTrip<DataEnvelope>,                 // 10
    roundTrip<PairRequest>,                  // 11
    roundTrip<PairResponse>,                 // 12
    roundTrip<RenameRequest>,                // 13
    roundTrip<BirdColorRequest>,             // 14
    roundTrip<PairingRecord>,                // 15
    roundTrip<std::vector<PairingRecord>>,   // 16
    roundTrip<PairingPayload>,               // 17
    roundTrip<RelayInfo>,                    // 18
    roundTrip<PublishWidgetArgs>,            // 19
    roundTrip<PublishWidgetResult>,          // 20
    roundTrip<UpdateWidgetArgs>,             // 21
    roundTrip<SetWidgetIconArgs>,            // 22
    roundTrip<ListVersionsResult>,           // 23
    roundTrip<RevertWidgetArgs>,             // 24
    roundTrip<WidgetIDArgs>,                 // 25
    roundTrip<ListWidgetsResult>,            // 26
    roundTrip<PushDataArgs>,                 // 27
    roundTrip<DataEndpoint>,                 // 28
    roundTrip<ActiveWidget>,                 // 29
    roundTrip<PairStatus>,                   // 30
    roundTrip<StoreRecord>,                  // 31
    roundTrip<StoreQuery>,                   // 32
    roundTrip<StoreRecordsResult>,           // 33
    roundTrip<StorePutResult>,               // 34
    roundTrip<StoreDeleteResult>,            // 35
    roundTrip<StorePutArgs>,                 // 36
    roundTrip<StoreQueryArgs>,               // 37
    roundTrip<StoreDeleteArgs>,              // 38
    roundTrip<std::vector<WidgetManifest>>,  // 39
});

}  // namespace

// Every input selects a decoder and then decodes, so the first byte of a seed must match its table
// position.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An empty input has no selector byte and is skipped.
  if (size == 0) return 0;
  // The selector wraps with modulo, so any byte reaches a decoder: with 40 entries, byte 45 gives
  // 45 % 40 = 5, ActionDefinition. The remaining size - 1 bytes are the JSON text.
  kDecoders[data[0] % kDecoders.size()](fuzz::text(data + 1, size - 1));
  return 0;
}
