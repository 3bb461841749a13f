#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "DovelKit/Models/ControlMessage.hpp"
#include "DovelKit/Net/DovelClientError.hpp"
#include "DovelKit/Net/WebSocketTransport.hpp"
#include "DovelKit/Relay/RelayE2ESession.hpp"

namespace dovel {

// The device end of a hub's control channel: opens /control (or the relay's
// control socket, every frame sealed end to end), answers the challenge
// with the session token's HMAC, then hands each control message to a
// callback. One call is one connection; it never reconnects, so when and
// how often to connect again is the caller's choice.
// Thread-safe: the fields never change; calls may run at once on several
// threads, each with its own socket, and each runs its callbacks on its own
// thread, one at a time, in the order the frames arrived.
class ControlChannelClient {
 public:
  using MessageHandler = std::function<void(const ControlMessage&)>;
  // The hub asks its challenge as soon as the channel is open, through a
  // relay within a round trip or two; a channel that stays silent this long
  // (an open the hub or the relay dropped) is given up, so the caller can
  // connect again.
  static constexpr std::chrono::milliseconds defaultChallengeTimeout{std::chrono::seconds(20)};

  ControlChannelClient(std::string baseURL, std::optional<std::string> pinnedFingerprint, std::string sessionToken,
                       std::string deviceId, std::shared_ptr<RelayE2ESession> relaySession,
                       WebSocketOptions options = {},
                       std::chrono::milliseconds challengeTimeout = defaultChallengeTimeout);

  // The socket address every connection opens.
  [[nodiscard]] const std::string& url() const { return url_; }

  // The base's scheme "http" becomes "ws", anything else "wss"; "/control"
  // is appended to its path. A base that is no URL is used as it is.
  static std::string controlURL(const std::string& baseURL);

  // Connects and listens until `stop` is requested (success, the socket
  // closed with 1001) or the connection ends or fails (the failure).
  // `onConnect` runs once the hub has accepted the device. Control messages
  // that do not decode are dropped. No challenge within the challenge
  // time-out is a `timedOut` failure that says so.
  ClientResult<Done> connectAndListen(const MessageHandler& onMessage, const std::function<void()>& onConnect = {},
                                      std::stop_token stop = {}) const;

 private:
  const std::string url_;
  const std::string sessionToken_;
  const std::string deviceId_;
  const std::shared_ptr<RelayE2ESession> relaySession_;
  const WebSocketOptions options_;
  const std::chrono::milliseconds challengeTimeout_;
};

}  // namespace dovel
