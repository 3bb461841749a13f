#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "Dovel/Platform/AvahiPublication.hpp"
#include "Dovel/Platform/LogSink.hpp"

namespace dovel {

// Whether the application may use the local network. Linux asks no such
// permission, so every probe answers granted; the probe still publishes a
// throw-away "_dovel-probe._tcp" service ("DovelPrivacyProbe", port 7891)
// through the Avahi daemon and logs when the network announcement does not
// work, so the reason devices cannot find the computer shows up in the log.
// Thread-safe: operations hold mutex_; the answer arrives on Avahi's thread
// or on the caller's.
class LocalNetworkAuthorization {
 public:
  explicit LocalNetworkAuthorization(LogSink log = {}, std::chrono::milliseconds timeout = std::chrono::seconds(30));
  LocalNetworkAuthorization(const LocalNetworkAuthorization&) = delete;
  LocalNetworkAuthorization& operator=(const LocalNetworkAuthorization&) = delete;
  ~LocalNetworkAuthorization();

  // Runs one probe and calls `answer` exactly once: false at once when a
  // probe is still running (that probe keeps its own caller), otherwise true
  // when the probe service is published, the daemon fails or is missing, or
  // `timeout` passes. The probe service is withdrawn before the answer.
  // `answer` must not destroy this object; destroying it during a probe
  // drops that probe's answer.
  void requestAuthorization(std::function<void(bool)> answer);

 private:
  void finish(const char* problem);

  const LogSink log_;
  const std::chrono::milliseconds timeout_;
  std::mutex mutex_;
  // State below is protected by mutex_.
  std::function<void(bool)> waiting_;  // set exactly while a probe runs
  std::unique_ptr<AvahiPublication> probe_;
};

}  // namespace dovel
