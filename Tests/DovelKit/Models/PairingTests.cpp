/*
 * Tests the stored pairing record and the request and response bodies used while pairing. The
 * record's lastSeenAt falls back to pairedAt when absent or null and is written on encode, while
 * null optional members such as birdIndex and deviceKind are dropped. The request records follow
 * the same decode rules.
 */
#include "DovelKit/Models/Pairing.hpp"

#include <gtest/gtest.h>

#include "DecodeCases.hpp"

namespace dovel {
namespace {

using test::expectFailures;
using test::expectRoundTrips;

TEST(PairingRecord, LastSeenAtDefaultsToPairedAt) {
  constexpr std::string_view kWritten =
      R"({"deviceId":"d","deviceName":"Pad","sessionToken":"t","pairedAt":100.5,"lastSeenAt":100.5})";
  // Output order is fixed: the required members, then lastSeenAt, then birdIndex and deviceKind
  // when present.
  expectRoundTrips<PairingRecord>({
      {R"({"deviceId":"d","deviceName":"Pad","sessionToken":"t","pairedAt":100.5})", kWritten},
      {R"({"deviceId":"d","deviceName":"Pad","sessionToken":"t","pairedAt":100.5,"lastSeenAt":null})", kWritten},
      {R"({"lastSeenAt":200,"deviceKind":"ipad","birdIndex":4,"deviceId":"d","deviceName":"Pad","sessionToken":"t","pairedAt":100.5})",
       R"({"deviceId":"d","deviceName":"Pad","sessionToken":"t","pairedAt":100.5,"lastSeenAt":200,"birdIndex":4,"deviceKind":"ipad"})"},
      {R"({"deviceId":"d","deviceName":"Pad","sessionToken":"t","pairedAt":100.5,"birdIndex":null,"deviceKind":null})",
       kWritten},
  });
  // Arrays of records decode element by element, each applying the fallback: the first gets
  // lastSeenAt 1 from pairedAt, and the second keeps its own 3.
  auto records = decodeJSON<std::vector<PairingRecord>>(
      R"([{"deviceId":"a","deviceName":"A","sessionToken":"t","pairedAt":1},
          {"deviceId":"b","deviceName":"B","sessionToken":"u","pairedAt":2,"lastSeenAt":3}])");
  ASSERT_TRUE(records);
  EXPECT_EQ((*records)[0].lastSeenAt, 1);
  EXPECT_EQ((*records)[1].lastSeenAt, 3);
}

TEST(PairingRecord, Failures) {
  // lastSeenAt cannot stand in for pairedAt. A missing required member reports an empty path, a
  // null or mistyped one names the member, and an array fails as the wrong kind.
  expectFailures<PairingRecord>({
      {R"({"deviceId":"d","deviceName":"Pad","sessionToken":"t","lastSeenAt":5})", DecodeErrorKind::missingMember, ""},
      {R"({"deviceId":"d","deviceName":"Pad","sessionToken":"t"})", DecodeErrorKind::missingMember, ""},
      {R"({"deviceId":"d","deviceName":"Pad","sessionToken":"t","pairedAt":null})", DecodeErrorKind::missingValue,
       "pairedAt"},
      {R"({"deviceId":"d","deviceName":"Pad","sessionToken":"t","pairedAt":"1"})", DecodeErrorKind::wrongKind,
       "pairedAt"},
      {R"({"deviceId":"d","deviceName":"Pad","sessionToken":"t","pairedAt":1,"lastSeenAt":"2"})",
       DecodeErrorKind::wrongKind, "lastSeenAt"},
      {R"({"deviceName":"Pad","sessionToken":"t","pairedAt":1})", DecodeErrorKind::missingMember, ""},
      {R"([])", DecodeErrorKind::wrongKind, ""},
  });
}

TEST(PairingRecord, ConstructionIdentityAndEquality) {
  // make copies pairedAt into lastSeenAt unless a fifth argument supplies it.
  auto record = PairingRecord::make("d", "Pad", "t", 100);
  EXPECT_EQ(record.lastSeenAt, 100);
  EXPECT_EQ(PairingRecord::make("d", "Pad", "t", 100, 150).lastSeenAt, 150);
  auto seen = record;
  seen.lastSeenAt = 200;
  // id stays the same when only lastSeenAt changes, but equality still compares that field.
  EXPECT_EQ(record.id(), seen.id());
  EXPECT_NE(record, seen);
}

TEST(PairingRequests, DecodeByTheRecordRules) {
  expectRoundTrips<PairRequest>({
      {R"({"pairingToken":"p","deviceId":"d","deviceName":"Pad"})",
       R"({"pairingToken":"p","deviceId":"d","deviceName":"Pad"})"},
      {R"({"pairingToken":"p","deviceId":"d","deviceName":"Pad","deviceKind":"ipad"})",
       R"({"pairingToken":"p","deviceId":"d","deviceName":"Pad","deviceKind":"ipad"})"},
  });
  expectFailures<PairRequest>({{R"({"pairingToken":"p","deviceId":"d"})", DecodeErrorKind::missingMember, ""}});
  // Unknown members such as relay are dropped on encode.
  expectRoundTrips<PairResponse>(
      {{R"({"sessionToken":"s","macName":"Desk","relay":true})", R"({"sessionToken":"s","macName":"Desk"})"}});
  expectRoundTrips<BirdColorRequest>({{R"({"index":7})", R"({"index":7})"}});
  // The index must be a whole number, so 1.5 is corrupted data.
  expectFailures<BirdColorRequest>({{R"({"index":1.5})", DecodeErrorKind::corruptedData, "index"}});
  // An empty device name is accepted.
  expectRoundTrips<RenameRequest>({{R"({"deviceName":""})", R"({"deviceName":""})"}});
}

}  // namespace
}  // namespace dovel
