#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DovelKit/Base/Expected.hpp"
#include "DovelKit/Models/Pairing.hpp"
#include "DovelServer/Catalogue/StoreChange.hpp"

namespace dovel {

// Decides who may talk to the hub: the one-time pairing token of the QR
// code, the paired devices with their session tokens (kept in
// pairings.json, 0600, replaced atomically), the write token of the
// administration API and the control channel's HMAC answer. Times are
// seconds since 1970 given by the caller. A change that cannot be saved is
// logged and taken back, so memory holds what the file holds; the
// operations that change devices on request report it.
// Thread-safe: each public operation holds mutex_ to its end, writes the
// file inside it, and calls no other service.
class PairingService {
 public:
  static constexpr double sessionTTL = 2'592'000;      // 30 days unseen
  static constexpr double pairingTokenLifetime = 120;  // pairingTokenTTLSeconds
  static constexpr double renewalMargin = 30;
  static constexpr double lastSeenRefreshInterval = 3600;
  static constexpr std::int64_t newDeviceBirdIndex = 4;  // defaultBirdIndex

  using Clock = std::function<double()>;
  // The wall clock, seconds since 1970.
  static double systemNow();

  // Loads pairings.json from `persistenceDirectory`; without a folder the
  // service keeps everything in memory and never touches the disk. A file
  // that cannot be read or decoded is moved aside and the service starts
  // with no devices. `clock` serves the one rule the caller gives no time
  // for (the tint position).
  PairingService(std::string macName, std::string writeToken, std::optional<std::filesystem::path> persistenceDirectory,
                 Clock clock = systemNow);
  PairingService(const PairingService&) = delete;
  PairingService& operator=(const PairingService&) = delete;

  const std::string& macName() const { return macName_; }
  const std::string& writeToken() const { return writeToken_; }

  // The token to show; renewed when 30 s or less remain, the old one still
  // pairing until its own expiry.
  std::string currentPairingToken(double now);
  // A new token living `ttl` seconds; any earlier token stops working.
  std::string mintPairingToken(double ttl, double now);
  enum class PairFailure {
    refused,   // not the current or previous token, or expired
    notSaved,  // the device could not be saved; the tokens still pair
    diskFull,  // notSaved, for want of room on the disk
  };
  // Pairs the device when its token is the current or previous one and has
  // not expired; both tokens are then used up. Otherwise nothing changes.
  Expected<PairResponse, PairFailure> pair(const PairRequest& request, double now);

  // True for a known session seen within 30 days; an expired one is revoked.
  bool isValidSession(std::string_view sessionToken, double now);
  // The record of that session as stored: no expiry check, no refresh.
  std::optional<PairingRecord> record(std::string_view forSession) const;
  // The device's session token, to check what a peer claiming to be that
  // device proves with it; nothing when unknown or expired. Reads only: a
  // lookup made before the peer has proved anything refreshes, revokes and
  // saves nothing, so a stranger who knows a device's id keeps no pairing
  // from lapsing.
  std::optional<std::string> sessionTokenToCheck(std::string_view forDevice, double now) const;
  // Marks a device that has just proved who it is as seen, as a valid
  // session does (saved at most hourly); an unknown or expired device
  // changes nothing.
  void markSeen(std::string_view deviceId, double now);
  // True when `mac` is the HMAC of `nonce` under the device's session token,
  // compared in constant time with either hex letter case, and the device
  // has not lapsed (a lapsed one that answers right is forgotten). A wrong
  // answer changes nothing.
  bool verifyControlResponse(std::string_view deviceId, std::string_view mac, std::string_view nonce, double now);
  bool isValidWriteToken(std::string_view token) const;

  // Drops devices unseen for 30 days; returns the rest, oldest pairing first.
  std::vector<PairingRecord> allRecords(double now);
  // Forgets every device and saves; returns the ids that were removed.
  Expected<std::vector<std::string>, StoreFailure> forgetAllDevices();
  // Stores the name unchanged; an unknown id changes nothing (notFound).
  StoreChange rename(std::string_view deviceId, std::string_view to);
  // The stored tint, or the device's position in pairing order; absent for
  // an unknown device.
  std::optional<std::int64_t> effectiveBirdIndex(std::string_view forDevice);
  // Sets or (with nothing) clears the tint; an unknown id changes nothing.
  StoreChange setBirdIndex(std::string_view deviceId, std::optional<std::int64_t> to);
  // Forgets the device; an unknown id writes nothing (notFound).
  StoreChange revoke(std::string_view deviceId);

 private:
  struct PairingToken {
    std::string value;
    double expiresAt = 0;
  };

  static bool isExpired(const PairingRecord& record, double now);
  static std::string sessionKey(std::string_view sessionToken);
  // The devices as pairings.json holds them.
  struct Devices {
    std::map<std::string, PairingRecord, std::less<>> byId;
    // SHA-256 of each session token to its device id: lookups by the digest
    // tell an attacker nothing about how much of a guessed token matched.
    std::map<std::string, std::string, std::less<>> bySession;
  };

  void loadLocked();  // requires mutex_
  // Saves the change made since `before`, or puts `before` back (logged).
  StoreChange commitLocked(Devices before);                     // requires mutex_
  void storeRecordLocked(PairingRecord record);                 // requires mutex_
  void touchLastSeenLocked(PairingRecord& record, double now);  // requires mutex_
  void pruneExpiredLocked(double now);                          // requires mutex_
  StoreChange revokeLocked(std::string_view deviceId);          // requires mutex_
  std::vector<PairingRecord> sortedRecordsLocked() const;       // requires mutex_

  const std::string macName_;
  const std::string writeToken_;
  const std::optional<std::filesystem::path> file_;
  const Clock clock_;
  mutable std::mutex mutex_;
  // State below is protected by mutex_.
  std::optional<PairingToken> pairingToken_;
  std::optional<PairingToken> previousPairingToken_;
  Devices devices_;
};

}  // namespace dovel
