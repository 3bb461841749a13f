#pragma once

#include <string>

namespace dovel {

// Announces the hub on the local network, so devices find it by name.
// Called on the controller's thread only; a failure is the implementation's
// to log, never the caller's to handle (advertising is best effort).
class ServiceAdvertiser {
 public:
  virtual ~ServiceAdvertiser() = default;
  // Withdraws any earlier announcement, then announces `name` on `port`.
  virtual void publish(const std::string& name, int port) = 0;
  // Withdraws the announcement; without one it does nothing.
  virtual void stop() = 0;
};

// Announces nothing: used until the network's own advertiser is wired in.
class SilentServiceAdvertiser final : public ServiceAdvertiser {
 public:
  void publish(const std::string&, int) override {}
  void stop() override {}
};

}  // namespace dovel
