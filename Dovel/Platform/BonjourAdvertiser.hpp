#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Dovel/Platform/AvahiPublication.hpp"
#include "Dovel/Platform/LogSink.hpp"

namespace dovel {

// Announces the hub on the local network while it is online: one
// "_dovel._tcp" service in "local.", named after the computer, on the device
// listener's port, through the Avahi daemon. Without a daemon, advertising
// is skipped and logged once; the hub runs all the same.
// Thread-safe: publish and stop hold mutex_; the daemon's reports arrive on
// Avahi's thread and touch only advertisedName_, under nameMutex_.
class BonjourAdvertiser {
 public:
  explicit BonjourAdvertiser(LogSink log = {});
  BonjourAdvertiser(const BonjourAdvertiser&) = delete;
  BonjourAdvertiser& operator=(const BonjourAdvertiser&) = delete;
  ~BonjourAdvertiser();

  // Withdraws any earlier service, then publishes this one.
  void publish(const std::string& name, std::uint16_t port);
  // Withdraws the service; does nothing while idle but forget the name.
  void stop();

  // The name the daemon published the service under (renamed after a
  // collision on the network); none before that report, after a failure
  // and after stop.
  std::optional<std::string> advertisedName() const;

 private:
  const LogSink log_;
  // advertisedName_ is also written by the publication's events.
  mutable std::mutex nameMutex_;
  std::optional<std::string> advertisedName_;
  std::mutex mutex_;
  // State below is protected by mutex_.
  std::unique_ptr<AvahiPublication> publication_;
  bool loggedNoDaemon_ = false;
};

}  // namespace dovel
