/*
 * Tests the pairing payload carried in a QR code, read from a compact tilde-separated link
 * fragment, from base64url-encoded JSON after the fragment mark, or from plain JSON. The compact
 * form writes seven fields, turns hex fingerprints into base64url and drops the mac name. A failed
 * read holds either a malformed-payload error or a JSON decode error, which the two helpers tell
 * apart. Equality covers every field, so round-trip checks show exactly what the compact form
 * loses.
 */
#include "DovelKit/Models/PairingPayload.hpp"

#include <gtest/gtest.h>

#include "DovelKit/Crypto/DataEncoding.hpp"

namespace dovel {
namespace {

// A baseline with a hex fingerprint and no mac fields, so its compact link ends in empty address
// and kind pieces.
PairingPayload sample() {
  PairingPayload payload;
  payload.host = "192.168.1.20";
  payload.port = 8443;
  payload.pairingToken = "q9hTn0sJm2Vb7xK4aPzL1w";
  payload.certFingerprint = "00ff";
  return payload;
}

// True only for a failed read whose error is the malformed-payload alternative, as compact-form
// parsing reports.
bool isMalformed(const Expected<PairingPayload, PairingPayloadReadError>& result) {
  return !result && std::holds_alternative<PairingPayloadError>(result.error());
}

// True for a failed read whose error came from JSON decoding.
bool isJSONError(const Expected<PairingPayload, PairingPayloadReadError>& result) {
  return !result && std::holds_alternative<DecodeError>(result.error());
}

TEST(PairingPayload, CompactLinkWritesSevenFieldsAndReadsBack) {
  auto link = sample().qrURLString();
  // The fragment holds the version tag, host, port, token and base64url fingerprint, then the
  // empty mac address and kind.
  EXPECT_EQ(link, "https://dovel.xyz/pair/#D3~192.168.1.20~8443~q9hTn0sJm2Vb7xK4aPzL1w~AP8~~");

  auto read = PairingPayload::fromQRString(link);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, sample());
  EXPECT_EQ(read->schemaVersion, 3);
  EXPECT_EQ(read->macName, "");
  EXPECT_FALSE(read->macAddress);
  EXPECT_FALSE(read->macKind);
}

TEST(PairingPayload, CompactLinkCarriesMacAddressAndKindButNotName) {
  auto payload = sample();
  payload.certFingerprint = sha256Hex(std::string_view("certificate"));
  payload.macAddress = "a4:83:e7:01:02:03";
  payload.macKind = "laptop";
  payload.macName = "Studio";

  auto read = PairingPayload::fromQRString(payload.qrURLString());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->certFingerprint, payload.certFingerprint);
  EXPECT_EQ(read->macAddress, payload.macAddress);
  EXPECT_EQ(read->macKind, payload.macKind);
  EXPECT_EQ(read->macName, "");
  // The name is not in the link, so the read value differs until the original name is cleared.
  EXPECT_FALSE(*read == payload);
  payload.macName = "";
  EXPECT_EQ(*read, payload);
}

TEST(PairingPayload, FingerprintFieldForms) {
  struct Case {
    std::string fingerprint;
    std::string field;
    std::string readsBackAs;
  } cases[] = {
      {"00ff", "AP8", "00ff"},
      {"00FF", "AP8", "00ff"},
      {"abc", "abc", "69b7"},  // not hexadecimal: carried unchanged
      {"", "", ""},
  };
  for (const auto& c : cases) {
    auto payload = sample();
    payload.certFingerprint = c.fingerprint;
    auto link = payload.qrURLString();
    // Each fingerprint must appear as the fifth piece, followed by the two empty mac pieces.
    EXPECT_NE(link.find("~" + c.field + "~~"), std::string::npos) << link;
    auto read = PairingPayload::fromQRString(link);
    ASSERT_TRUE(read) << c.fingerprint;
    // Reading treats the piece as base64url and yields lower-case hex. Upper-case hex therefore
    // comes back lowered, and a non-hex fingerprint does not round-trip.
    EXPECT_EQ(read->certFingerprint, c.readsBackAs);
  }
}

TEST(PairingPayload, EmptyMacAddressReadsBackAbsent) {
  auto payload = sample();
  payload.macAddress = "";
  auto link = payload.qrURLString();
  EXPECT_TRUE(link.ends_with("~AP8~~"));
  auto read = PairingPayload::fromQRString(link);
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->macAddress);
}

TEST(PairingPayload, CompactFieldReading) {
  struct Case {
    std::string fragment;
    std::optional<std::int64_t> port;  // nothing: malformed
  } cases[] = {
      {"D3~h~8443~t~AP8~~", 8443},
      {"D3~h~+8443~t~AP8~~", 8443},
      {"D3~h~0~t~AP8~~", 0},
      {"D3~h~-1~t~AP8~~", -1},
      {"D3~h~9223372036854775807~t~AP8~~", INT64_MAX},
      {"D3~h~-9223372036854775808~t~AP8~~", INT64_MIN},
      {"D3~h~~t~AP8~~", std::nullopt},
      {"D3~h~+~t~AP8~~", std::nullopt},
      {"D3~h~-~t~AP8~~", std::nullopt},
      {"D3~h~+-1~t~AP8~~", std::nullopt},
      {"D3~h~8443.0~t~AP8~~", std::nullopt},
      {"D3~h~8443 ~t~AP8~~", std::nullopt},
      {"D3~h~0x10~t~AP8~~", std::nullopt},
      {"D3~h~99999999999999999999~t~AP8~~", std::nullopt},
      {"D3~h~8443~t~AP8~", std::nullopt},     // six pieces
      {"D3~h~x~8443~t~AP8~~", std::nullopt},  // a tilde inside the host
      {"D3~h~8443~t~A~~", std::nullopt},      // one base64url character
      {"D3~h~8443~t~AP*~~", std::nullopt},    // not base64url
  };
  // Ports must be whole decimal integers that fit in 64 bits, with at most one leading sign.
  // Empty, sign-only, fractional, padded, hex and overflowing text is malformed, as is a fragment
  // with other than seven pieces.
  for (const auto& c : cases) {
    auto read = PairingPayload::fromQRString("https://dovel.xyz/pair/#" + c.fragment);
    if (c.port) {
      ASSERT_TRUE(read) << c.fragment;
      EXPECT_EQ(read->port, *c.port) << c.fragment;
    } else {
      EXPECT_TRUE(isMalformed(read)) << c.fragment;
    }
  }
}

TEST(PairingPayload, CompactFieldsAreTakenVerbatim) {
  // Pieces are not trimmed: an empty host, token and fingerprint are accepted, and the trailing
  // newline stays in the last piece.
  auto read = PairingPayload::fromQRString("#D3~~1~~~~laptop\n");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->host, "");
  EXPECT_EQ(read->pairingToken, "");
  EXPECT_EQ(read->certFingerprint, "");
  EXPECT_EQ(read->macKind, "laptop\n");

  // A newline appended to a full link becomes the mac kind.
  auto trailing = PairingPayload::fromQRString(sample().qrURLString() + "\n");
  ASSERT_TRUE(trailing);
  EXPECT_EQ(trailing->macKind, "\n");
}

// Compact fields may hold any bytes; the JSON form must still read back.
TEST(PairingPayload, CompactFieldsThatAreNotUTF8StillWriteReadableJSON) {
  // The host holds a byte that is not valid UTF-8. Writing JSON replaces it with the Unicode
  // replacement character, which the second read returns instead of the original byte.
  auto read = PairingPayload::fromQRString("#D3~h\xa8~-5~t~AA~a~k");
  ASSERT_TRUE(read);
  auto json = read->qrEncoded();
  ASSERT_TRUE(json);
  auto again = PairingPayload::fromQRData(*json);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again->host, "h\xef\xbf\xbd");
  EXPECT_EQ(again->port, -5);
}

TEST(PairingPayload, BareFragmentReadsLikeTheFullLink) {
  auto link = sample().qrURLString();
  // Only the part from the fragment mark on is passed, and it must read exactly as the full link
  // does.
  auto bare = PairingPayload::fromQRString(link.substr(link.find('#')));
  ASSERT_TRUE(bare);
  EXPECT_EQ(*bare, *PairingPayload::fromQRString(link));
}

TEST(PairingPayload, PrefixWithoutTildeIsNotACompactLink) {
  // A prefix counts as compact only when it is exactly upper-case D3 followed by a tilde. Anything
  // else, even an empty fragment, is tried as JSON.
  EXPECT_TRUE(isJSONError(PairingPayload::fromQRString("https://dovel.xyz/pair/#D3x~h~1~t~AP8~~")));
  EXPECT_TRUE(isJSONError(PairingPayload::fromQRString("https://dovel.xyz/pair/#d3~h~1~t~AP8~~")));
  EXPECT_TRUE(isJSONError(PairingPayload::fromQRString("https://dovel.xyz/pair/#")));
}

TEST(PairingPayload, Base64URLFragmentReadsTheWholeRecord) {
  auto payload = sample();
  payload.macName = "Desk Mac";
  payload.macKind = "imac";
  payload.schemaVersion = 2;
  auto json = payload.qrEncoded();
  ASSERT_TRUE(json);
  // A version 2 payload with a mac name survives the base64url form intact, since that form
  // carries the whole JSON record.
  auto read = PairingPayload::fromQRString(std::string(PairingPayload::pairingURLBase) + "#" +
                                           base64URLEncodedString(bytesOf(*json)));
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, payload);

  // Valid base64url that holds no payload fails there; the whole text is not tried.
  EXPECT_TRUE(isJSONError(PairingPayload::fromQRString("#" + base64URLEncodedString(bytesOf("{}")))));
}

TEST(PairingPayload, PlainJSONForm) {
  constexpr std::string_view base = R"("host":"10.0.0.2","port":443,"pairingToken":"t","certFingerprint":"ab")";
  struct Case {
    std::string json;
    bool reads;
  } cases[] = {
      {R"({"schemaVersion":3,)" + std::string(base) + R"(,"macName":"Desk #1"})", true},
      {R"({"schemaVersion":2,)" + std::string(base) + R"(,"macName":"m","macAddress":null})", true},
      {R"({)" + std::string(base) + R"(,"macName":"m"})", false},      // no schemaVersion
      {R"({"schemaVersion":3,)" + std::string(base) + R"(})", false},  // no macName
      {"not json", false},
  };
  // Every failing case here must come from JSON decoding, never from the compact reader.
  for (const auto& c : cases) {
    auto read = PairingPayload::fromQRString(c.json);
    EXPECT_EQ(bool(read), c.reads) << c.json;
    if (!c.reads) {
      EXPECT_TRUE(isJSONError(read)) << c.json;
    }
  }
  auto two = PairingPayload::fromQRString(cases[1].json);
  EXPECT_EQ(two->schemaVersion, 2);
  // The explicit null address reads as absent, and the version 2 is kept as written.
  EXPECT_FALSE(two->macAddress);

  // A "#D3~" inside the name makes the text read as a compact link.
  auto hashed = R"({"schemaVersion":3,)" + std::string(base) + R"(,"macName":"a#D3~b"})";
  EXPECT_TRUE(isMalformed(PairingPayload::fromQRString(hashed)));
}

TEST(PairingPayload, JSONFormRoundTripsAndEqualityCoversEveryField) {
  auto payload = sample();
  payload.macName = "Mac";
  payload.macAddress = "a4:83:e7:01:02:03";
  auto bytes = payload.qrEncoded();
  ASSERT_TRUE(bytes);
  // The JSON form writes the fields in this fixed order and, unlike the compact link, includes the
  // name and address.
  EXPECT_EQ(*bytes, R"({"schemaVersion":3,"host":"192.168.1.20","port":8443,"pairingToken":"q9hTn0sJm2Vb7xK4aPzL1w",)"
                    R"("certFingerprint":"00ff","macName":"Mac","macAddress":"a4:83:e7:01:02:03"})");
  auto read = PairingPayload::fromQRData(*bytes);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, payload);

  auto other = payload;
  other.macKind = "laptop";
  EXPECT_FALSE(other == payload);
}

}  // namespace
}  // namespace dovel
