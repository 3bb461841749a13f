#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "DovelServer/Channels/ControlBroadcaster.hpp"
#include "DovelServer/Http/Streaming.hpp"

namespace dovel {

class PairingService;

// One /control WebSocket. It sends a fresh challenge, takes the device's
// HMAC response as its first message, then answers rejected (and closes) or
// accepted, followed by the device's widget, the appearance when known and
// whether the Mac is ready; after that it forwards every control message the
// broadcaster queues for the device. Later inbound messages are discarded.
// A channel without a response within its authentication time-out ends
// without an answer, so that unauthenticated sockets cannot pile up; its
// connection is closed a short grace later whatever the peer does.
// Not thread-safe: the kernel calls it from the connection's strand.
class ControlChannel : public WebSocketChannel {
 public:
  using Clock = std::chrono::steady_clock;
  // The widget an accepted device is to show, recorded for it when it has
  // none of its own (HubStore::ensureActive).
  using ActiveWidgetFor = std::function<std::optional<std::string>(const std::string& deviceId)>;

  ControlChannel(std::shared_ptr<PairingService> pairing, ActiveWidgetFor activeWidgetFor,
                 std::shared_ptr<ControlBroadcaster> broadcaster, std::function<double()> now,
                 Clock::duration authTimeout = std::chrono::seconds(10));
  ~ControlChannel() override;
  ControlChannel(const ControlChannel&) = delete;
  ControlChannel& operator=(const ControlChannel&) = delete;

  std::optional<SharedText> tryNext() override;
  bool isFinished() override;
  void notifyWhenReady(std::function<void()> ready) override;
  void end() override;
  void received(std::string message, bool binary) override;
  std::optional<Clock::time_point> wakeAt() override;
  std::optional<Clock::time_point> closeBy() override;

  // Past the authentication deadline, the time the closing handshake has.
  static constexpr Clock::duration closingGrace = std::chrono::seconds(2);

 private:
  enum class State { awaitingResponse, subscribed, rejected, ended };

  // Ends a channel still waiting for its response past the deadline.
  void checkDeadline();

  void reject();
  void accept(const std::string& deviceId);

  const std::shared_ptr<PairingService> pairing_;
  const ActiveWidgetFor activeWidgetFor_;
  const std::shared_ptr<ControlBroadcaster> broadcaster_;
  const std::function<double()> now_;
  const std::string nonce_;
  const Clock::time_point authDeadline_;
  State state_ = State::awaitingResponse;
  std::deque<std::string> pending_;  // sent before anything of the subscription
  std::optional<ControlSubscription> subscription_;
};

}  // namespace dovel
