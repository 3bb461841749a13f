#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "DovelServer/Relay/RelayTokenBucket.hpp"

namespace dovel {

// How often each paired device may start a costly thing through the relay
// (a control channel's bridge: a thread, a local TLS connection and its
// authentication): a token bucket per device, so that a device reconnecting
// honestly is always served while churn, from one device or from all of
// them, stays a few a second. Devices are told apart by their end-to-end
// session's device id, so only paired devices hold a bucket, and a bucket
// that has filled up again is let go. Thread-safe.
class RelayDeviceRate {
 public:
  using Clock = RelayTokenBucket::Clock;

  explicit RelayDeviceRate(RelayTokenBucket::Limits limits, std::function<Clock::time_point()> now = Clock::now)
      : limits_(limits), now_(std::move(now)) {}

  // True (one taken) when `device` may start one now; false past its rate.
  bool tryTake(const std::string& device);

 private:
  const RelayTokenBucket::Limits limits_;
  const std::function<Clock::time_point()> now_;
  std::mutex mutex_;
  std::map<std::string, RelayTokenBucket> buckets_;  // protected by mutex_; none full
};

}  // namespace dovel
