/*
 * Checks the relay handshake: X25519 key pairs, the derived pair of direction keys, and the hello
 * and reply MACs, all against fixed vectors, then that every input changes the keys and MACs. It
 * also covers the two-byte field length prefix that keeps the inputs apart, the public key checks,
 * and the JSON form of the Hello and Reply messages.
 */
#include "DovelKit/Relay/RelayE2EHandshake.hpp"

#include <gtest/gtest.h>

#include "DovelKit/Crypto/DovelCrypto.hpp"
#include "DovelKit/JSON/RecordCoding.hpp"
#include "RelayE2EVectors.hpp"

namespace dovel {
namespace {

namespace V = RelayE2EVectors;

// value() throws on bad hex, so a broken vector fails the test at once.
Bytes hex(std::string_view text) { return bytesFromHex(text).value(); }

std::string hexOf(const RelayE2E::Key& key) { return hexString(key.data(), key.size()); }

// Each side reaches the same shared secret from its own private key and the other side's public
// key. The keys and MACs derived from that secret must equal the vectors byte for byte.
TEST(RelayE2EHandshake, KnownAnswers) {
  auto a = RelayE2E::X25519KeyPair::fromPrivateKey(hex(V::privA)).value();
  auto b = RelayE2E::X25519KeyPair::fromPrivateKey(hex(V::privB)).value();
  EXPECT_EQ(hexString(a.publicKey()), V::pubA);
  EXPECT_EQ(hexString(b.publicKey()), V::pubB);
  EXPECT_EQ(hexString(a.sharedSecret(hex(V::pubB)).value()), V::sharedSecret);
  EXPECT_EQ(hexString(b.sharedSecret(hex(V::pubA)).value()), V::sharedSecret);

  auto keys = RelayE2E::deriveKeys(hex(V::sharedSecret), hex(V::pubA), hex(V::pubB), V::hubId, V::deviceId);
  EXPECT_EQ(hexOf(keys.c2s), V::keyC2S);
  EXPECT_EQ(hexOf(keys.s2c), V::keyS2C);
  EXPECT_EQ(RelayE2E::helloMAC(V::sessionToken, V::hubId, V::deviceId, hex(V::pubA)), V::helloMAC);
  EXPECT_EQ(RelayE2E::replyMAC(V::sessionToken, V::hubId, V::deviceId, hex(V::pubB), hex(V::pubA), hex(V::sessionId)),
            V::replyMAC);
}

// Each case changes one input against base: the ids swapped, one character moved from the hub id
// to the device id, or the public keys swapped. Every such change must give different direction
// keys and a different hello MAC, while the same inputs must give the same MAC again.
TEST(RelayE2EHandshake, EveryInputIsBound) {
  Bytes secret = hex(V::sharedSecret), pubA = hex(V::pubA), pubB = hex(V::pubB);
  auto base = RelayE2E::deriveKeys(secret, pubA, pubB, "hub", "device");
  EXPECT_NE(base.c2s, base.s2c);
  struct Case {
    const char* name;
    RelayE2E::DirectionKeys keys;
    std::string helloMAC;
  };
  // Moving a character across the boundary only changes the length prefixes.
  Case cases[] = {
      {"ids exchanged", RelayE2E::deriveKeys(secret, pubA, pubB, "device", "hub"),
       RelayE2E::helloMAC("t", "device", "hub", pubA)},
      {"boundary moved", RelayE2E::deriveKeys(secret, pubA, pubB, "hu", "bdevice"),
       RelayE2E::helloMAC("t", "hu", "bdevice", pubA)},
      {"keys swapped", RelayE2E::deriveKeys(secret, pubB, pubA, "hub", "device"),
       RelayE2E::helloMAC("t", "hub", "device", pubB)},
  };
  auto baseMAC = RelayE2E::helloMAC("t", "hub", "device", pubA);
  for (const auto& c : cases) {
    EXPECT_NE(c.keys.c2s, base.c2s) << c.name;
    EXPECT_NE(c.keys.s2c, base.s2c) << c.name;
    EXPECT_NE(c.helloMAC, baseMAC) << c.name;
  }
  EXPECT_NE(RelayE2E::helloMAC("other", "hub", "device", pubA), baseMAC);
  EXPECT_EQ(RelayE2E::helloMAC("t", "hub", "device", pubA), baseMAC);
}

// verifyPinned compares the MACs' hex text regardless of letter case, so an uppercased MAC still
// matches.
TEST(RelayE2EHandshake, MACsCompareWithoutCase) {
  std::string upper(V::helloMAC);
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(
      DovelCrypto::verifyPinned(upper, RelayE2E::helloMAC(V::sessionToken, V::hubId, V::deviceId, hex(V::pubA))));
}

// A field is written as a two-byte big-endian length followed by its bytes, so an empty field is
// just two zero bytes.
TEST(RelayE2EHandshake, FieldLengthPrefix) {
  EXPECT_EQ(RelayE2E::fieldLengthPrefixed(std::string_view("ab")), (Bytes{0, 2, 'a', 'b'}));
  EXPECT_EQ(RelayE2E::fieldLengthPrefixed(std::string_view("")), (Bytes{0, 0}));
  // Only the low 16 bits of the count are kept.
  auto long_ = RelayE2E::fieldLengthPrefixed(Bytes(65537, 'x'));
  // With 65537 bytes the count 0x10001 is cut to 0x0001, so the prefix reads 0, 1 while all 65537
  // bytes still follow.
  EXPECT_EQ(long_[0], 0);
  EXPECT_EQ(long_[1], 1);
  EXPECT_EQ(long_.size(), 65539u);
}

TEST(RelayE2EHandshake, PublicKeysAndMessages) {
  // A public key must be exactly 32 bytes; 31 and 33 are refused.
  EXPECT_TRUE(RelayE2E::isValidPublicKey(hex(V::pubA)));
  EXPECT_FALSE(RelayE2E::isValidPublicKey(Bytes(31, 9)));
  EXPECT_FALSE(RelayE2E::isValidPublicKey(Bytes(33, 9)));
  // The all-zero point gives no usable secret.
  auto pair = RelayE2E::X25519KeyPair::generate();
  EXPECT_FALSE(pair.sharedSecret(Bytes(32, 0)));

  RelayE2E::Hello hello{1, "d", "cHVi", "00"};
  // Hello and Reply encode their fields in the order shown, under these JSON names.
  EXPECT_EQ(encodeJSON(hello).value(), R"({"v":1,"deviceId":"d","pub":"cHVi","mac":"00"})");
  RelayE2E::Reply reply{1, "c2lk", "cHVi", "00"};
  EXPECT_EQ(encodeJSON(reply).value(), R"({"v":1,"sessionId":"c2lk","pub":"cHVi","mac":"00"})");
  // Decoding a Hello that has no mac fails, so mac is a required field.
  EXPECT_FALSE(decodeJSON<RelayE2E::Hello>(R"({"v":1,"deviceId":"d","pub":"cHVi"})"));
}

}  // namespace
}  // namespace dovel
