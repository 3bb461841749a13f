#pragma once

#include "Dovel/Platform/BonjourAdvertiser.hpp"
#include "Dovel/Platform/ServiceAdvertiser.hpp"

namespace dovel {

// The hub's announcement through the Avahi daemon.
class LinuxServiceAdvertiser final : public ServiceAdvertiser {
 public:
  explicit LinuxServiceAdvertiser(LogSink log) : advertiser_(std::move(log)) {}

  // A port outside 1...65535 announces nothing.
  void publish(const std::string& name, int port) override {
    if (port < 1 || port > 65535) return;
    advertiser_.publish(name, static_cast<std::uint16_t>(port));
  }
  void stop() override { advertiser_.stop(); }

 private:
  BonjourAdvertiser advertiser_;
};

}  // namespace dovel
