#pragma once

#include "Dovel/Core/ControllerRuntime.hpp"
#include "Dovel/Platform/LocalNetworkAuthorization.hpp"
#include "Dovel/Platform/LocalNetworkProbe.hpp"

namespace dovel {

// The network check through a throw-away Avahi service; its answer, which
// arrives on Avahi's thread or the caller's, is posted to the controller's.
class LinuxNetworkProbe final : public LocalNetworkProbe {
 public:
  // `runtime` is not owned and must outlive this.
  LinuxNetworkProbe(LogSink log, ControllerRuntime& runtime) : runtime_(runtime), probe_(std::move(log)) {}

  void requestAuthorization(std::function<void(bool granted)> answer) override {
    probe_.requestAuthorization([&runtime = runtime_, answer = std::move(answer)](bool granted) {
      runtime.post([answer, granted] { answer(granted); });
    });
  }

 private:
  ControllerRuntime& runtime_;  // not owned; outlives this
  LocalNetworkAuthorization probe_;
};

}  // namespace dovel
