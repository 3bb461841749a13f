/*
 * Checks PairingService's pairing tokens, sessions and stored pairings in a temporary folder, with
 * every time passed in as seconds counted from t0. Each test pairs devices through pairDevice,
 * then probes token renewal and lifetime, session lapse and the hourly saving of last-seen times.
 * It also covers control challenge answers, renames and tints, revoking, and what happens when
 * pairings.json cannot be written or decoded. Opening a second service on the same folder shows
 * what the first one saved.
 */
#include "DovelServer/Pairing/PairingService.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "DovelKit/Crypto/DovelCrypto.hpp"
#include "DovelKit/JSON/RecordCoding.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/UnwritableFolder.hpp"

namespace dovel {
namespace {

namespace fs = std::filesystem;
// A fixed base time makes every expected time, and the suffix of a moved-aside file, predictable.
constexpr double t0 = 1'700'000'000;

class PairingServiceTest : public ::testing::Test {
 protected:
  std::unique_ptr<PairingService> makeService() {
    // Each call opens a new service on the same folder, so it starts from what pairings.json
    // holds; its clock reads wallClock_, which stays at t0 in these tests.
    return std::make_unique<PairingService>("Desk Mac", "write-secret", folder_.path(), [this] { return wallClock_; });
  }
  std::string fileText() {
    std::ifstream in(folder_.path() / "pairings.json");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Pairs `deviceId` at `now` through a fresh pairing token.
  std::string pairDevice(PairingService& service, const std::string& deviceId, double now) {
    // A fresh token each time, so pairing several devices in a row never reuses a consumed one;
    // the device is named "<id> phone" and is of kind "iphone".
    auto token = service.currentPairingToken(now);
    auto response = service.pair({token, deviceId, deviceId + " phone", "iphone"}, now);
    EXPECT_TRUE(response);
    return response ? response->sessionToken : "";
  }

  test::TemporaryFolder folder_;
  double wallClock_ = t0;
  // Members initialise in declaration order, so folder_ and wallClock_ exist before makeService
  // runs here.
  std::unique_ptr<PairingService> service_ = makeService();
};

TEST_F(PairingServiceTest, PairingTokenRenewsWithinThirtySecondsAndOldOneKeepsWorking) {
  const auto token = service_->currentPairingToken(t0);
  EXPECT_EQ(token.size(), 22u);
  // The token lasts 120 s and is renewed once 30 s or less remain: at t0+89, 31 s are left and it
  // stays, while at t0+90 exactly 30 s are left and a new one is issued.
  EXPECT_EQ(service_->currentPairingToken(t0 + 89), token);     // 31 s left
  const auto renewed = service_->currentPairingToken(t0 + 90);  // exactly 30 s left
  EXPECT_NE(renewed, token);
  // The previous token pairs until its own expiry, and not at it.
  EXPECT_FALSE(service_->pair({token, "d", "D", {}}, t0 + 120));
  EXPECT_TRUE(service_->pair({token, "d", "D", {}}, t0 + 119.9));
}

TEST_F(PairingServiceTest, TokenWorksOnceAndOnlyWithinItsLifetime) {
  auto token = service_->currentPairingToken(t0);
  EXPECT_FALSE(service_->pair({token, "d", "D", {}}, t0 + 120));  // at expiresAt
  EXPECT_FALSE(service_->pair({"wrong", "d", "D", {}}, t0 + 1));
  auto response = service_->pair({token, "d", "D", "ipad"}, t0 + 1);  // failures consumed nothing
  ASSERT_TRUE(response);
  EXPECT_EQ(response->macName, "Desk Mac");
  // A session token is 43 characters long, against 22 for a pairing token.
  EXPECT_EQ(response->sessionToken.size(), 43u);
  EXPECT_FALSE(service_->pair({token, "e", "E", {}}, t0 + 2));

  // A renewal's previous token is used up by a pairing as well.
  auto first = service_->currentPairingToken(t0 + 10);
  service_->currentPairingToken(t0 + 100);
  auto current = service_->currentPairingToken(t0 + 100);
  ASSERT_TRUE(service_->pair({current, "e", "E", {}}, t0 + 101));
  EXPECT_FALSE(service_->pair({first, "f", "F", {}}, t0 + 102));

  // Minting drops every earlier token.
  auto shown = service_->currentPairingToken(t0 + 200);
  // A minted token of 600 s still pairs at t0+700, 500 s in, while the token shown just before it
  // is dropped.
  auto minted = service_->mintPairingToken(600, t0 + 200);
  EXPECT_FALSE(service_->pair({shown, "g", "G", {}}, t0 + 201));
  EXPECT_TRUE(service_->pair({minted, "g", "G", {}}, t0 + 700));
}

TEST_F(PairingServiceTest, RecordIsStoredOwnerOnly) {
  auto session = pairDevice(*service_, "d", t0);
  auto record = service_->record(session);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->deviceName, "d phone");
  EXPECT_EQ(record->deviceKind, "iphone");
  EXPECT_EQ(record->pairedAt, t0);
  EXPECT_EQ(record->lastSeenAt, t0);
  // A newly paired device gets tint 4.
  EXPECT_EQ(record->birdIndex, 4);

  struct stat status {};
  ASSERT_EQ(stat((folder_.path() / "pairings.json").c_str(), &status), 0);
  // Only the owner may read or write the file; group and other bits are all clear.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  auto reloaded = makeService();
  EXPECT_TRUE(reloaded->isValidSession(session, t0 + 1));
  EXPECT_EQ(reloaded->record(session), record);
}

TEST_F(PairingServiceTest, RepairingReplacesTheOldSession) {
  auto old = pairDevice(*service_, "d", t0);
  auto fresh = pairDevice(*service_, "d", t0 + 5);
  EXPECT_NE(old, fresh);
  EXPECT_FALSE(service_->isValidSession(old, t0 + 6));
  EXPECT_TRUE(service_->isValidSession(fresh, t0 + 6));
  // Re-pairing the same device id replaces its record rather than adding a second one.
  EXPECT_EQ(service_->allRecords(t0 + 6).size(), 1u);
}

TEST_F(PairingServiceTest, SessionExpiresThirtyDaysAfterLastSeen) {
  auto session = pairDevice(*service_, "d", t0);
  // A session is still valid exactly sessionTTL after it was last seen, and that check moves
  // last-seen forward to the check's time.
  EXPECT_TRUE(service_->isValidSession(session, t0 + PairingService::sessionTTL));  // refreshes
  const double seen = t0 + PairingService::sessionTTL;
  EXPECT_TRUE(service_->isValidSession(session, seen + PairingService::sessionTTL));
  // One thousandth of a second past the window the session is refused, and the record is dropped
  // from memory and from the file.
  EXPECT_FALSE(service_->isValidSession(session, seen + 2 * PairingService::sessionTTL + 0.001));
  EXPECT_TRUE(service_->allRecords(seen).empty());
  EXPECT_EQ(fileText(), "[]");
  EXPECT_FALSE(service_->isValidSession("unknown", t0));
}

TEST_F(PairingServiceTest, LastSeenIsSavedAtMostHourly) {
  auto session = pairDevice(*service_, "d", t0);
  const auto written = fileText();
  // 3599 s after the last save nothing changes, in memory or on disk; at 3600 s both are updated.
  // markSeen keeps the same rule, counted from t0+3600.
  EXPECT_TRUE(service_->isValidSession(session, t0 + 3599));
  EXPECT_EQ(fileText(), written);
  EXPECT_EQ(service_->record(session)->lastSeenAt, t0);
  EXPECT_TRUE(service_->isValidSession(session, t0 + 3600));
  EXPECT_EQ(service_->record(session)->lastSeenAt, t0 + 3600);
  EXPECT_EQ(makeService()->record(session)->lastSeenAt, t0 + 3600);
  service_->markSeen("d", t0 + 7199);
  EXPECT_EQ(service_->record(session)->lastSeenAt, t0 + 3600);
  service_->markSeen("d", t0 + 7200);
  EXPECT_EQ(service_->record(session)->lastSeenAt, t0 + 7200);
  EXPECT_EQ(makeService()->record(session)->lastSeenAt, t0 + 7200);
}

// What a peer claims is checked against the device's token, looked up
// before it has proved anything: however often, nothing is refreshed,
// revoked or written, and an unused pairing lapses after its 30 days.
TEST_F(PairingServiceTest, ATokenLookedUpToCheckAClaimChangesNothing) {
  auto session = pairDevice(*service_, "d", t0);
  const auto written = fileText();
  for (int day = 3; day <= 30; day += 3) {
    // Thirty days' worth of lookups never refresh last-seen, which stays at t0.
    EXPECT_EQ(service_->sessionTokenToCheck("d", t0 + day * 86'400.0), session) << day;
  }
  EXPECT_EQ(service_->sessionTokenToCheck("nobody", t0), std::nullopt);
  EXPECT_EQ(service_->record(session)->lastSeenAt, t0);
  const double lapsed = t0 + PairingService::sessionTTL + 1;
  // Once past sessionTTL the token is no longer given out, yet the file is left as written.
  EXPECT_EQ(service_->sessionTokenToCheck("d", lapsed), std::nullopt);
  EXPECT_EQ(fileText(), written);
  // markSeen does not revive a lapsed pairing; it is gone from allRecords.
  service_->markSeen("d", lapsed);  // too late to bring it back
  EXPECT_TRUE(service_->allRecords(lapsed).empty());
}

TEST_F(PairingServiceTest, ControlResponseIsCheckedInEitherHexCase) {
  auto session = pairDevice(*service_, "d", t0);
  auto mac = DovelCrypto::challengeResponse(session, "nonce-1");
  std::string upper = mac;
  // Uppercasing the MAC's hex digits must not change whether it is accepted.
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  EXPECT_TRUE(service_->verifyControlResponse("d", mac, "nonce-1", t0 + 1));
  EXPECT_TRUE(service_->verifyControlResponse("d", upper, "nonce-1", t0 + 1));
  EXPECT_FALSE(service_->verifyControlResponse("d", mac, "nonce-2", t0 + 1));
  // A truncated answer, another nonce or another device id are refused.
  EXPECT_FALSE(service_->verifyControlResponse("d", mac.substr(1), "nonce-1", t0 + 1));
  EXPECT_FALSE(service_->verifyControlResponse("other", mac, "nonce-1", t0 + 1));
  EXPECT_TRUE(service_->isValidSession(session, t0 + 1));  // wrong answers changed nothing
  // Expired: refused and forgotten.
  EXPECT_FALSE(service_->verifyControlResponse("d", mac, "nonce-1", t0 + PairingService::sessionTTL + 1));
  EXPECT_FALSE(service_->record(session));
}

// Anyone may answer a control challenge in a lapsed device's name: only an
// answer that authenticates forgets the device, and a wrong one writes
// nothing, neither the record nor the file.
TEST_F(PairingServiceTest, AWrongControlResponseForALapsedDeviceWritesNothing) {
  auto session = pairDevice(*service_, "d", t0);
  const auto written = fileText();
  const auto writtenAt = fs::last_write_time(folder_.path() / "pairings.json");
  const double lapsed = t0 + PairingService::sessionTTL + 1;
  const auto mac = DovelCrypto::challengeResponse(session, "nonce-1");
  for (const auto& wrong : {DovelCrypto::challengeResponse(session, "nonce-2"), std::string(mac.size(), '0'),
                            mac.substr(1), std::string()}) {
    EXPECT_FALSE(service_->verifyControlResponse("d", wrong, "nonce-1", lapsed)) << wrong;
  }
  EXPECT_TRUE(service_->record(session));
  EXPECT_EQ(fileText(), written);
  EXPECT_EQ(fs::last_write_time(folder_.path() / "pairings.json"), writtenAt);
  // The right answer, too late: refused and forgotten, as before.
  EXPECT_FALSE(service_->verifyControlResponse("d", mac, "nonce-1", lapsed));
  EXPECT_FALSE(service_->record(session));
  // Only the authenticated late answer removes the device and rewrites the file.
  EXPECT_EQ(fileText(), "[]");
}

TEST_F(PairingServiceTest, WriteToken) {
  EXPECT_TRUE(service_->isValidWriteToken("write-secret"));
  // The comparison is exact and case-sensitive.
  EXPECT_FALSE(service_->isValidWriteToken("write-secreT"));
  EXPECT_FALSE(service_->isValidWriteToken(""));
}

TEST_F(PairingServiceTest, RenameTintsAndOrder) {
  auto older = pairDevice(*service_, "a", t0);
  pairDevice(*service_, "b", t0 + 10);
  EXPECT_TRUE(service_->rename("a", "Kitchen"));
  EXPECT_EQ(service_->rename("nobody", "x").failure(), StoreFailure::notFound);
  // 4000 s is past the hourly mark, so this check saves last-seen; the new name must survive that
  // save.
  service_->isValidSession(older, t0 + 4000);  // an hourly refresh keeps the name
  EXPECT_EQ(service_->record(older)->deviceName, "Kitchen");
  auto records = service_->allRecords(t0 + 4000);
  ASSERT_EQ(records.size(), 2u);
  // Records come back in pairing order: a, paired at t0, before b at t0+10.
  EXPECT_EQ(records[0].deviceName, "Kitchen");
  EXPECT_EQ(records[1].deviceId, "b");

  EXPECT_EQ(service_->effectiveBirdIndex("b"), 4);  // new devices get the default tint
  EXPECT_TRUE(service_->setBirdIndex("b", std::nullopt));
  EXPECT_TRUE(service_->setBirdIndex("a", std::nullopt));
  // With no tint set, the effective tint is the device's position in pairing order; an explicit
  // tint overrides it and is saved.
  EXPECT_EQ(service_->effectiveBirdIndex("a"), 0);  // position in pairing order
  EXPECT_EQ(service_->effectiveBirdIndex("b"), 1);
  EXPECT_TRUE(service_->setBirdIndex("b", 2));
  EXPECT_EQ(service_->effectiveBirdIndex("b"), 2);
  EXPECT_EQ(service_->effectiveBirdIndex("nobody"), std::nullopt);
  EXPECT_EQ(makeService()->effectiveBirdIndex("b"), 2);
}

TEST_F(PairingServiceTest, RevokeAndForgetAll) {
  // Forgetting with nothing paired still writes an empty list and reports no ids.
  EXPECT_TRUE(service_->forgetAllDevices()->empty());
  EXPECT_EQ(fileText(), "[]");
  auto a = pairDevice(*service_, "a", t0);
  pairDevice(*service_, "b", t0);
  EXPECT_TRUE(service_->revoke("a"));
  EXPECT_FALSE(service_->isValidSession(a, t0));
  // Only the ids still paired at that moment are returned; a was already revoked.
  EXPECT_EQ(*service_->forgetAllDevices(), std::vector<std::string>{"b"});
  EXPECT_TRUE(makeService()->allRecords(t0).empty());
}

// A change that cannot be written is reported and taken back: memory and
// the file, read at the next start, agree, and the QR code still pairs.
TEST_F(PairingServiceTest, ChangesThatCannotBeSavedChangeNothing) {
  pairDevice(*service_, "a", t0);
  pairDevice(*service_, "b", t0);
  // Records are compared as encoded JSON, so every field must match, not just the count.
  const auto records = [](PairingService& service) { return *encodeJSON(service.allRecords(t0 + 1)); };
  const auto saved = records(*service_);
  const auto token = service_->currentPairingToken(t0 + 1);
  {
    // For this scope the folder cannot be written: each change reports notSaved and is rolled back
    // in memory.
    test::UnwritableFolder unwritable(folder_.path());
    EXPECT_EQ(service_->pair({token, "c", "C", {}}, t0 + 1).error(), PairingService::PairFailure::notSaved);
    EXPECT_EQ(service_->rename("a", "New").failure(), StoreFailure::notSaved);
    EXPECT_EQ(service_->setBirdIndex("a", 2).failure(), StoreFailure::notSaved);
    EXPECT_EQ(service_->revoke("b").failure(), StoreFailure::notSaved);
    EXPECT_EQ(service_->forgetAllDevices().error(), StoreFailure::notSaved);
    EXPECT_EQ(records(*service_), saved);
  }
  EXPECT_EQ(records(*makeService()), saved);
  // The failed pairing did not consume the token, so it pairs once the folder is writable again.
  EXPECT_TRUE(service_->pair({token, "c", "C", {}}, t0 + 2));
}

TEST_F(PairingServiceTest, UndecodableFileIsMovedAsideNotOverwritten) {
  { std::ofstream(folder_.path() / "pairings.json") << "{not json"; }
  auto service = makeService();
  EXPECT_TRUE(service->allRecords(t0).empty());
  pairDevice(*service, "d", t0);
  // The undecodable file is renamed with ".corrupt-" and the whole seconds of t0, and the later
  // save does not overwrite it.
  std::ifstream aside(folder_.path() / ("pairings.json.corrupt-" + std::to_string(static_cast<long>(t0))));
  std::string kept((std::istreambuf_iterator<char>(aside)), {});
  EXPECT_EQ(kept, "{not json");
}

TEST_F(PairingServiceTest, WithoutAFolderNothingTouchesTheDisk) {
  // With no folder, pairings live only in memory; pairing and forgetting still work but create no
  // file.
  PairingService memory("Mac", "w", std::nullopt);
  auto token = memory.currentPairingToken(t0);
  auto response = memory.pair({token, "d", "D", {}}, t0);
  ASSERT_TRUE(response);
  EXPECT_TRUE(memory.isValidSession(response->sessionToken, t0 + 4000));
  EXPECT_EQ(memory.forgetAllDevices()->size(), 1u);
  EXPECT_FALSE(fs::exists(folder_.path() / "pairings.json"));
}

}  // namespace
}  // namespace dovel
