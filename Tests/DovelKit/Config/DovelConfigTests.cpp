/*
 * Tests the list of paired computers kept in DovelConfig. It covers upsert and forget by id, and
 * lastPaired, which is the list's last entry. It also covers how PairedMac builds its direct and
 * relay URLs and how the whole record is coded to and from JSON through RecordCoding.
 */
#include "DovelKit/Config/DovelConfig.hpp"

#include <gtest/gtest.h>

#include "DovelKit/JSON/RecordCoding.hpp"

namespace dovel {
namespace {

// The fingerprint serves as the record's id, as the tests' id() checks show.
PairedMac mac(std::string fingerprint, std::string token = "tok") {
  return PairedMac{"Studio", "192.168.1.5", 8443, std::move(fingerprint), std::move(token), {}, {}, {}};
}

// Replacing "aa" keeps it at index 0, so lastPaired stays "bb", which is the last in the list
// rather than the last upserted.
TEST(DovelConfig, UpsertReplacesInPlaceOrAppends) {
  DovelConfig config;
  EXPECT_EQ(DovelConfig::empty.lastPaired(), std::nullopt);
  config.upsert(mac("aa"));
  config.upsert(mac("bb"));
  config.upsert(mac("aa", "new-token"));
  ASSERT_EQ(config.pairedMacs.size(), 2u);
  EXPECT_EQ(config.pairedMacs[0].sessionToken, "new-token");
  ASSERT_TRUE(config.lastPaired());
  EXPECT_EQ(config.lastPaired()->id(), "bb");

  config.upsert(mac("cc"));
  EXPECT_EQ(config.lastPaired()->id(), "cc");
  // Ids are exact texts.
  config.upsert(mac("CC"));
  EXPECT_EQ(config.pairedMacs.size(), 4u);
}

// When an id is duplicated, upsert updates only its first entry, which is why index 2 still reads
// "two". forget removes every entry with the id.
TEST(DovelConfig, DuplicatesUpsertTheFirstAndForgetAll) {
  DovelConfig config{{mac("aa", "one"), mac("bb"), mac("aa", "two")}, "w1"};
  config.upsert(mac("aa", "three"));
  EXPECT_EQ(config.pairedMacs[0].sessionToken, "three");
  EXPECT_EQ(config.pairedMacs[2].sessionToken, "two");

  auto before = config;
  config.forget("zz");
  // Forgetting an unknown id leaves the config equal to what it was.
  EXPECT_EQ(config, before);
  config.forget("aa");
  ASSERT_EQ(config.pairedMacs.size(), 1u);
  EXPECT_EQ(config.pairedMacs[0].id(), "bb");
  config.forget("bb");
  EXPECT_TRUE(config.pairedMacs.empty());
  EXPECT_EQ(config.activeWidgetId, "w1");
}

TEST(PairedMac, BuildsURLs) {
  auto paired = mac("aa");
  EXPECT_EQ(paired.baseURL(), "https://192.168.1.5:8443");
  EXPECT_EQ(paired.baseURL("http"), "http://192.168.1.5:8443");
  // A host containing a space gives no URL at all, rather than a malformed one.
  paired.host = "bad host";
  EXPECT_EQ(paired.baseURL(), std::nullopt);

  EXPECT_EQ(paired.relayURL(), std::nullopt);
  paired.relayBaseURL = "https://relay.example/h/abc";
  EXPECT_EQ(paired.relayURL(), "https://relay.example/h/abc");
  // A relay address that is not a URL yields nullopt, just as an unset one does.
  paired.relayBaseURL = "not a url";
  EXPECT_EQ(paired.relayURL(), std::nullopt);
}

TEST(DovelConfig, JSONCoding) {
  auto decoded = decodeJSON<DovelConfig>(
      R"({"pairedMacs":[{"name":"M","host":"h","port":8443,"certFingerprint":"f","sessionToken":"t","extra":1,"macKind":null}]})");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->activeWidgetId, std::nullopt);
  ASSERT_EQ(decoded->pairedMacs.size(), 1u);
  EXPECT_EQ(decoded->pairedMacs[0].port, 8443);
  EXPECT_EQ(decoded->pairedMacs[0].macKind, std::nullopt);
  // Encoding drops absent optionals and unknown keys.
  EXPECT_EQ(encodeJSON(*decoded).value(),
            R"({"pairedMacs":[{"name":"M","host":"h","port":8443,"certFingerprint":"f","sessionToken":"t"}]})");

  auto full = DovelConfig{{PairedMac{"M", "h", 1, "f", "t", "aa:bb", "laptop", "https://r/h/1"}}, "w"};
  EXPECT_EQ(decodeJSON<DovelConfig>(encodeJSON(full).value()).value(), full);

  // The record cannot be decoded without pairedMacs.
  EXPECT_FALSE(decodeJSON<DovelConfig>(R"({"activeWidgetId":"w"})"));
  EXPECT_FALSE(decodeJSON<DovelConfig>(
      R"({"pairedMacs":[{"name":"M","host":"h","port":"8443","certFingerprint":"f","sessionToken":"t"}]})"));
  // An entry without sessionToken is refused.
  EXPECT_FALSE(decodeJSON<DovelConfig>(R"({"pairedMacs":[{"name":"M","host":"h","port":1,"certFingerprint":"f"}]})"));
}

}  // namespace
}  // namespace dovel
