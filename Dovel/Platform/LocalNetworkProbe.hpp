#pragma once

#include <functional>

namespace dovel {

// Whether the application may use the local network, asked by the
// onboarding before it starts the hub. Called on the controller's thread.
class LocalNetworkProbe {
 public:
  virtual ~LocalNetworkProbe() = default;
  // Calls `answer` once, on the controller's thread: true when the network
  // may be used, false when not or when another request is still running.
  virtual void requestAuthorization(std::function<void(bool granted)> answer) = 0;
};

// Linux asks no permission: granted, at once.
class SilentLocalNetworkProbe final : public LocalNetworkProbe {
 public:
  void requestAuthorization(std::function<void(bool)> answer) override { answer(true); }
};

}  // namespace dovel
