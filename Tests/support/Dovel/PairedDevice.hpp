#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Dovel/Entry/AppServices.hpp"
#include "DovelKit/Net/ControlChannelClient.hpp"
#include "DovelServer/Pairing/PairingService.hpp"

namespace dovel::test {

// A device paired with the controller's hub (which must be serving), on the
// hub's control channel through the project's own device-side client, on a
// thread of its own. Writes down every control message as its JSON.
class PairedDevice {
 public:
  // Paired at the wall clock's time, which the hub checks the device by.
  PairedDevice(AppServices& hub, const std::string& deviceId) {
    auto& pairing = *hub.core.parts().pairing;
    const double now = PairingService::systemNow();
    const auto paired = pairing.pair(PairRequest{pairing.currentPairingToken(now), deviceId, "Desk iPad", "ipad"}, now);
    ControlChannelClient client("https://127.0.0.1:" + std::to_string(hub.core.listeningPorts()->devicePort),
                                hub.core.parts().credential->fingerprint, paired->sessionToken, deviceId, nullptr);
    thread_ = std::jthread([this, client](std::stop_token stop) {
      client.connectAndListen([this](const ControlMessage& message) { add(*encodeJSON(message)); },
                              [this] { add("connected"); }, stop);
    });
  }
  PairedDevice(const PairedDevice&) = delete;
  PairedDevice& operator=(const PairedDevice&) = delete;

  // Whether `message` (a control message's JSON, or "connected") has
  // arrived `times` times, waiting a generous while for it and running
  // `meanwhile` (the controller's posted work, say) as it waits.
  bool received(const std::string& message, const std::function<void()>& meanwhile = {}, std::size_t times = 1) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < giveUp) {
      if (meanwhile) meanwhile();
      std::unique_lock lock(mutex_);
      if (arrived_.wait_for(lock, std::chrono::milliseconds(10), [&] { return countLocked(message) >= times; }))
        return true;
    }
    return false;
  }

  // How often `message` has arrived so far.
  std::size_t count(const std::string& message) {
    std::lock_guard lock(mutex_);
    return countLocked(message);
  }

  std::vector<std::string> messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  std::size_t countLocked(const std::string& message) const {  // requires mutex_
    return static_cast<std::size_t>(std::count(messages_.begin(), messages_.end(), message));
  }

  void add(std::string message) {
    std::lock_guard lock(mutex_);
    messages_.push_back(std::move(message));
    arrived_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::string> messages_;  // protected by mutex_
  std::jthread thread_;                // last: stops and joins before the rest goes
};

}  // namespace dovel::test
