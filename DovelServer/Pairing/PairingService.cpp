/*
 * Keeps the devices paired with the hub, their session tokens and the short-lived pairing tokens a
 * device must show to pair. Records live in two maps kept in step, byId and bySession, where
 * bySession is keyed by the SHA-256 of the session token. Every public method takes mutex_, and
 * the Locked helpers expect it held. A change is made in memory first; commitLocked then writes
 * the whole list to pairings.json and, if that fails, puts back the snapshot taken before the
 * change. Sessions lapse when lastSeenAt is older than sessionTTL, and a lapsed session is dropped
 * when it is next met or listed.
 */
#include "DovelServer/Pairing/PairingService.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>

#include "DovelKit/Crypto/DovelCrypto.hpp"
#include "DovelKit/JSON/RecordCoding.hpp"
#include "DovelServer/Base/HubLog.hpp"
#include "DovelServer/Catalogue/StoreFile.hpp"

namespace dovel {
namespace {

constexpr std::size_t pairingTokenBytes = 16;
constexpr std::size_t sessionTokenBytes = 32;
constexpr const char* fileName = "pairings.json";

}  // namespace

// Seconds since the epoch, with fractions, in the same unit as every time stored in a record.
double PairingService::systemNow() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

// Without a persistence directory file_ stays empty: nothing is read, commits succeed without
// writing, and pairings last only as long as the object.
PairingService::PairingService(std::string macName, std::string writeToken,
                               std::optional<std::filesystem::path> persistenceDirectory, Clock clock)
    : macName_(std::move(macName)),
      writeToken_(std::move(writeToken)),
      file_(persistenceDirectory ? std::optional(*persistenceDirectory / fileName) : std::nullopt),
      clock_(std::move(clock)) {
  // No other thread can see the object yet; the lock is held only because loadLocked is written to
  // run under it.
  std::lock_guard lock(mutex_);
  loadLocked();
}

// Strictly greater: a record exactly sessionTTL old is still valid.
bool PairingService::isExpired(const PairingRecord& record, double now) { return now - record.lastSeenAt > sessionTTL; }

std::string PairingService::sessionKey(std::string_view sessionToken) { return DovelCrypto::sha256Hex(sessionToken); }

void PairingService::loadLocked() {
  if (!file_) return;
  removeAbandonedTemporaryFiles(*file_);
  auto read = readStoreFile(*file_);
  // A missing file is simply an empty start, while a found file that fails to decode, or any other
  // status, falls through to be moved aside.
  if (read.status == StoreFileStatus::missing) return;
  if (read.status == StoreFileStatus::found) {
    if (auto records = decodeJSON<std::vector<PairingRecord>>(read.contents)) {
      // Goes through storeRecordLocked so that both maps are built; a device id listed twice keeps
      // only its later record.
      for (auto& record : *records) storeRecordLocked(std::move(record));
      return;
    }
  }
  // Start empty, but never let the next save destroy what could not be read.
  moveStoreFileAside(*file_, static_cast<std::int64_t>(std::floor(clock_())));
}

// Returns success without writing when there is no file. On any failure it logs, restores `before`
// and returns the failure kind, so memory never keeps a change that is not on disk.
StoreChange PairingService::commitLocked(Devices before) {
  if (!file_) return {};
  std::vector<PairingRecord> records;
  records.reserve(devices_.byId.size());
  for (const auto& [id, record] : devices_.byId) records.push_back(record);
  auto json = encodeJSON(records);
  std::string failure;
  StoreFailure kind = StoreFailure::notSaved;
  if (!json) {
    failure = json.error().description;
  } else {
    std::error_code ignored;
    // create_directories returns true only when it made a folder, so only a new folder is limited
    // to its owner; an existing one keeps its permissions.
    if (std::filesystem::create_directories(file_->parent_path(), ignored)) {
      std::filesystem::permissions(file_->parent_path(), std::filesystem::perms::owner_all, ignored);
    }
    if (auto failed = writeFileAtomically(*file_, *json, {.mode = 0600})) {
      failure = failed->message;
      kind = savingFailure(failed->code);
    }
  }
  if (failure.empty()) return {};
  hubLog().error("pairings not saved: " + failure);
  devices_ = std::move(before);
  return kind;
}

// Keeps the maps one-to-one: the old session hash goes before the new one is added, so a device's
// earlier token stops being found.
void PairingService::storeRecordLocked(PairingRecord record) {
  // Re-pairing a device ends its old session.
  if (auto old = devices_.byId.find(record.deviceId); old != devices_.byId.end()) {
    devices_.bySession.erase(sessionKey(old->second.sessionToken));
  }
  devices_.bySession.insert_or_assign(sessionKey(record.sessionToken), record.deviceId);
  devices_.byId.insert_or_assign(record.deviceId, std::move(record));
}

// Unsaved, the session stays valid: the refresh comes again with the next
// request. `record` may be gone afterwards.
void PairingService::touchLastSeenLocked(PairingRecord& record, double now) {
  // Saves at most once per lastSeenRefreshInterval for each device, not on every request.
  if (now - record.lastSeenAt < lastSeenRefreshInterval) return;
  // The snapshot is taken before the change, so a failed save also rolls back lastSeenAt.
  Devices before = devices_;
  record.lastSeenAt = now;
  (void)commitLocked(std::move(before));
}

// Unsaved, the expired records stay in memory; they are refused all the same.
void PairingService::pruneExpiredLocked(double now) {
  Devices before = devices_;
  // The session hash is erased inside the predicate while the record is still reachable.
  const auto removed = std::erase_if(devices_.byId, [&](const auto& entry) {
    if (!isExpired(entry.second, now)) return false;
    devices_.bySession.erase(sessionKey(entry.second.sessionToken));
    return true;
  });
  // No save when nothing lapsed.
  if (removed > 0) (void)commitLocked(std::move(before));
}

StoreChange PairingService::revokeLocked(std::string_view deviceId) {
  auto found = devices_.byId.find(deviceId);
  if (found == devices_.byId.end()) return StoreFailure::notFound;
  Devices before = devices_;
  devices_.bySession.erase(sessionKey(found->second.sessionToken));
  devices_.byId.erase(found);
  return commitLocked(std::move(before));
}

std::vector<PairingRecord> PairingService::sortedRecordsLocked() const {
  std::vector<PairingRecord> records;
  records.reserve(devices_.byId.size());
  for (const auto& [id, record] : devices_.byId) records.push_back(record);
  // Oldest pairing first; equal times keep the map's order.
  std::stable_sort(records.begin(), records.end(),
                   [](const auto& a, const auto& b) { return a.pairedAt < b.pairedAt; });
  return records;
}

// Hands out the same token until it comes within renewalMargin of expiring. Then a new one is made
// and the old one, if it has not yet expired, is still accepted as the previous token: with a
// renewal at expiresAt minus renewalMargin, the old code works for renewalMargin seconds more.
std::string PairingService::currentPairingToken(double now) {
  std::lock_guard lock(mutex_);
  if (pairingToken_ && pairingToken_->expiresAt - now > renewalMargin) return pairingToken_->value;
  // The QR code on screen keeps working until its own token expires.
  if (pairingToken_ && now < pairingToken_->expiresAt) {
    previousPairingToken_ = pairingToken_;
  } else {
    previousPairingToken_.reset();
  }
  pairingToken_ = PairingToken{DovelCrypto::makeToken(pairingTokenBytes), now + pairingTokenLifetime};
  return pairingToken_->value;
}

// Unlike currentPairingToken, drops the previous token, so only the minted one pairs.
std::string PairingService::mintPairingToken(double ttl, double now) {
  std::lock_guard lock(mutex_);
  pairingToken_ = PairingToken{DovelCrypto::makeToken(pairingTokenBytes), now + ttl};
  previousPairingToken_.reset();
  return pairingToken_->value;
}

Expected<PairResponse, PairingService::PairFailure> PairingService::pair(const PairRequest& request, double now) {
  std::lock_guard lock(mutex_);
  auto accepts = [&](const std::optional<PairingToken>& token) {
    // An expired token is refused even while it is still stored; the comparison takes constant
    // time.
    return token && now < token->expiresAt && DovelCrypto::constantTimeEquals(request.pairingToken, token->value);
  };
  if (!accepts(pairingToken_) && !accepts(previousPairingToken_)) return PairFailure::refused;

  PairingRecord record;
  record.deviceId = request.deviceId;
  record.deviceName = request.deviceName;
  record.sessionToken = DovelCrypto::makeToken(sessionTokenBytes);
  record.pairedAt = now;
  record.lastSeenAt = now;
  record.birdIndex = newDeviceBirdIndex;
  record.deviceKind = request.deviceKind;
  // Built before the record is moved into the maps.
  PairResponse response{record.sessionToken, macName_};
  Devices before = devices_;
  storeRecordLocked(std::move(record));
  // On a failed save the new record is rolled back and the pairing tokens stay, so the same code
  // can be tried again.
  if (auto change = commitLocked(std::move(before)); !change) {
    return change.failure() == StoreFailure::diskFull ? PairFailure::diskFull : PairFailure::notSaved;
  }
  // One pairing per QR code.
  pairingToken_.reset();
  previousPairingToken_.reset();
  return response;
}

bool PairingService::isValidSession(std::string_view sessionToken, double now) {
  // Hashed before locking: every request of every loop passes here.
  const auto key = sessionKey(sessionToken);
  std::lock_guard lock(mutex_);
  auto device = devices_.bySession.find(key);
  if (device == devices_.bySession.end()) return false;
  // at() relies on every id in bySession having its record in byId, which storeRecordLocked and
  // the removals keep.
  auto& record = devices_.byId.at(device->second);
  if (isExpired(record, now)) {
    (void)revokeLocked(std::string(record.deviceId));
    return false;
  }
  touchLastSeenLocked(record, now);
  return true;
}

// Checks no expiry and refreshes nothing, so a lapsed session's record is still returned.
std::optional<PairingRecord> PairingService::record(std::string_view forSession) const {
  const auto key = sessionKey(forSession);
  std::lock_guard lock(mutex_);
  auto device = devices_.bySession.find(key);
  if (device == devices_.bySession.end()) return std::nullopt;
  return devices_.byId.at(device->second);
}

std::optional<std::string> PairingService::sessionTokenToCheck(std::string_view forDevice, double now) const {
  std::lock_guard lock(mutex_);
  auto found = devices_.byId.find(forDevice);
  // A lapsed session is refused here but not removed, since this method is const.
  if (found == devices_.byId.end() || isExpired(found->second, now)) return std::nullopt;
  return found->second.sessionToken;
}

void PairingService::markSeen(std::string_view deviceId, double now) {
  std::lock_guard lock(mutex_);
  auto found = devices_.byId.find(deviceId);
  if (found == devices_.byId.end() || isExpired(found->second, now)) return;
  touchLastSeenLocked(found->second, now);
}

bool PairingService::verifyControlResponse(std::string_view deviceId, std::string_view mac, std::string_view nonce,
                                           double now) {
  std::lock_guard lock(mutex_);
  auto found = devices_.byId.find(deviceId);
  if (found == devices_.byId.end()) return false;
  // Only a response that authenticates changes anything: anyone may send
  // one in a lapsed device's name.
  const auto expected = DovelCrypto::challengeResponse(found->second.sessionToken, nonce);
  if (!DovelCrypto::verifyPinned(mac, expected)) return false;
  if (isExpired(found->second, now)) {
    (void)revokeLocked(deviceId);
    return false;
  }
  touchLastSeenLocked(found->second, now);
  return true;
}

// Needs no lock: writeToken_ is set only by the constructor.
bool PairingService::isValidWriteToken(std::string_view token) const {
  return DovelCrypto::constantTimeEquals(token, writeToken_);
}

std::vector<PairingRecord> PairingService::allRecords(double now) {
  std::lock_guard lock(mutex_);
  // Pruning first keeps lapsed devices out of the list, and removes them from disk if the save
  // succeeds.
  pruneExpiredLocked(now);
  return sortedRecordsLocked();
}

Expected<std::vector<std::string>, StoreFailure> PairingService::forgetAllDevices() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> ids;
  ids.reserve(devices_.byId.size());
  for (const auto& [id, record] : devices_.byId) ids.push_back(id);
  // devices_ is reset explicitly after the move, whose leftover state is not relied on. The ids
  // are gathered first and returned only once the empty list is saved.
  Devices before = std::move(devices_);
  devices_ = {};
  if (auto change = commitLocked(std::move(before)); !change) return *change.failure();
  return ids;
}

StoreChange PairingService::rename(std::string_view deviceId, std::string_view to) {
  std::lock_guard lock(mutex_);
  auto found = devices_.byId.find(deviceId);
  if (found == devices_.byId.end()) return StoreFailure::notFound;
  Devices before = devices_;
  found->second.deviceName = std::string(to);
  return commitLocked(std::move(before));
}

std::optional<std::int64_t> PairingService::effectiveBirdIndex(std::string_view forDevice) {
  std::lock_guard lock(mutex_);
  auto found = devices_.byId.find(forDevice);
  if (found == devices_.byId.end()) return std::nullopt;
  if (found->second.birdIndex) return found->second.birdIndex;
  // Without an explicit index, the position in pairing order among unexpired devices is used: of
  // three devices paired at times 1, 2 and 3, the last gets 2. If forDevice itself has lapsed, it
  // is pruned here and nothing is returned.
  pruneExpiredLocked(clock_());
  const auto records = sortedRecordsLocked();
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (records[i].deviceId == forDevice) return static_cast<std::int64_t>(i);
  }
  return std::nullopt;
}

StoreChange PairingService::setBirdIndex(std::string_view deviceId, std::optional<std::int64_t> to) {
  std::lock_guard lock(mutex_);
  auto found = devices_.byId.find(deviceId);
  if (found == devices_.byId.end()) return StoreFailure::notFound;
  Devices before = devices_;
  // Setting nothing makes effectiveBirdIndex fall back to the device's position.
  found->second.birdIndex = to;
  return commitLocked(std::move(before));
}

StoreChange PairingService::revoke(std::string_view deviceId) {
  std::lock_guard lock(mutex_);
  return revokeLocked(deviceId);
}

}  // namespace dovel
