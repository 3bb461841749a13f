#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "DovelServer/Channels/ControlBroadcaster.hpp"
#include "DovelServer/Kernel/Streaming.hpp"

namespace dovel {

class HubStore;
class PairingService;

// One /control WebSocket. It sends a fresh challenge, takes the device's
// HMAC response as its first message, then answers rejected (and closes) or
// accepted, followed by the device's widget, the appearance when known and
// whether the Mac is ready; after that it forwards every control message the
// broadcaster queues for the device. Later inbound messages are discarded.
// Not thread-safe: the kernel calls it from the connection's strand.
class ControlChannel : public WebSocketChannel {
 public:
  ControlChannel(std::shared_ptr<PairingService> pairing, std::shared_ptr<HubStore> store,
                 std::shared_ptr<ControlBroadcaster> broadcaster, std::function<double()> now);
  ~ControlChannel() override;
  ControlChannel(const ControlChannel&) = delete;
  ControlChannel& operator=(const ControlChannel&) = delete;

  std::optional<std::string> tryNext() override;
  bool isFinished() override;
  void notifyWhenReady(std::function<void()> ready) override;
  void end() override;
  void received(std::string message, bool binary) override;

 private:
  enum class State { awaitingResponse, subscribed, rejected, ended };

  void reject();
  void accept(const std::string& deviceId);

  const std::shared_ptr<PairingService> pairing_;
  const std::shared_ptr<HubStore> store_;
  const std::shared_ptr<ControlBroadcaster> broadcaster_;
  const std::function<double()> now_;
  const std::string nonce_;
  State state_ = State::awaitingResponse;
  std::deque<std::string> pending_;  // sent before anything of the subscription
  std::optional<ControlSubscription> subscription_;
};

}  // namespace dovel
