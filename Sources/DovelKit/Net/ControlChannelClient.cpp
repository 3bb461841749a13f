/*
 * Runs one connection of a device's control channel. It opens the WebSocket at the chosen address,
 * sends the relay's establish frame when relayed, and waits under a deadline for the hub's
 * challenge. It then answers that challenge, waits for acceptance and passes each decoded control
 * message to the callback until stop or failure. Channel hides whether frames go as plain text or,
 * through the relay framer, as sealed binary. Deadline interrupts the socket from a watcher thread
 * so that a silent open cannot hold the receive forever.
 */
#include "DovelKit/Net/ControlChannelClient.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <boost/url/parse.hpp>

#include "DovelKit/Crypto/DovelCrypto.hpp"
#include "DovelKit/Models/ControlAuth.hpp"
#include "DovelKit/Protocol/DovelProtocol.hpp"
#include "DovelKit/Text/UTF8Text.hpp"

namespace dovel {
namespace {

// The standard WebSocket close code for an endpoint going away, sent when every connection ends.
constexpr std::uint16_t goingAway = 1001;

// The relay may have no control address; the hub's own /control address is then used.
std::string chooseURL(const std::string& baseURL, const std::shared_ptr<RelayE2ESession>& relaySession) {
  if (relaySession) {
    if (auto relayed = relaySession->controlURL()) return *relayed;
  }
  return ControlChannelClient::controlURL(baseURL);
}

// Whole seconds are shown as seconds: 20000 ms gives "20 s" and 1500 ms gives "1500 ms".
std::string durationText(std::chrono::milliseconds duration) {
  if (duration.count() % 1000 == 0) return std::to_string(duration.count() / 1000) + " s";
  return std::to_string(duration.count()) + " ms";
}

// Interrupts the socket once `bound` has passed, unless met first.
class Deadline {
 public:
  Deadline(WebSocketConnection& socket, std::chrono::milliseconds bound)
      : watch_([this, &socket, bound](std::stop_token stop) {
          std::mutex mutex;
          std::condition_variable_any woken;
          std::unique_lock lock(mutex);
          // The predicate is never true, so the wait ends only when `bound` passes or stop is
          // requested.
          woken.wait_for(lock, stop, bound, [] { return false; });
          if (stop.stop_requested()) return;
          // Set before the interrupt, so a receive that fails from it is already marked late once
          // met() has joined.
          passed_ = true;
          socket.interrupt();
        }) {}
  // Ends the watch; false when the bound had passed first.
  bool met() {
    // Joins before reading passed_, so the watcher can no longer set it or interrupt the socket.
    watch_.request_stop();
    watch_.join();
    return !passed_;
  }

 private:
  // Declared before watch_, so it exists before the thread starts and outlives the jthread's stop
  // and join in the destructor.
  std::atomic<bool> passed_ = false;
  std::jthread watch_;
};

// One connection: its socket, and through the relay its framer.
class Channel {
 public:
  Channel(WebSocketConnection& socket, std::optional<RelayControlFramer> framer)
      : socket_(socket), framer_(std::move(framer)) {}

  [[nodiscard]] bool openedInbound() const { return openedInbound_; }

  ClientResult<Done> sendText(const std::string& text) {
    if (!framer_) return sent(socket_.send({false, text}));
    // Through the relay every text is sealed and goes as a binary frame.
    return sendSealed(framer_->sealOutbound(bytesOf(text)));
  }

  // Only called when a framer exists, which connectAndListen ensures by checking sessionId.
  ClientResult<Done> sendEstablish() { return sendSealed(framer_->sealEstablish()); }

  // The next frame as text; nothing for a frame of the other kind.
  ClientResult<std::optional<std::string>> receiveText() {
    auto message = socket_.receive();
    if (!message) return ClientFailure(message.error());
    if (!framer_) {
      if (message->binary) return std::optional<std::string>();
      return std::optional<std::string>(std::move(message->data));
    }
    // Through the relay only binary frames carry messages; a text frame yields nothing.
    if (!message->binary) return std::optional<std::string>();
    auto opened = framer_->openInbound(bytesOf(message->data));
    if (!opened) return ClientFailure(DovelClientError::decoding("control frame auth failed"));
    // Set only after a frame has opened, which tells connectAndListen whether the relay session
    // worked.
    openedInbound_ = true;
    return std::optional<std::string>(repairedUTF8(textOf(*opened)));
  }

  // A framer that has sealed all its frames sends nothing more; the caller
  // hears so, rather than a message that never went.
  ClientResult<Done> sendSealed(std::optional<Bytes> sealed) {
    if (!sealed) {
      return ClientFailure(TransportError{TransportErrorKind::io,
                                          "the relayed control channel has sent all the frames it may: connect again"});
    }
    return sent(socket_.send({true, textOf(*sealed)}));
  }

  static ClientResult<Done> sent(const Expected<std::monostate, TransportError>& result) {
    if (!result) return ClientFailure(result.error());
    return Done{};
  }

  ClientResult<ControlAuth> receiveAuth() {
    auto text = receiveText();
    if (!text) return text.error();
    // A frame of the other kind is no auth message, so it counts as a bad frame here.
    if (!*text) return ClientFailure(DovelClientError::decoding("bad auth frame"));
    auto auth = decodeJSON<ControlAuth>(**text);
    if (!auth) return ClientFailure(DovelClientError::decoding("bad auth frame"));
    return std::move(*auth);
  }

 private:
  WebSocketConnection& socket_;
  std::optional<RelayControlFramer> framer_;
  bool openedInbound_ = false;
};

}  // namespace

ControlChannelClient::ControlChannelClient(std::string baseURL, std::optional<std::string> pinnedFingerprint,
                                           std::string sessionToken, std::string deviceId,
                                           std::shared_ptr<RelayE2ESession> relaySession, WebSocketOptions options,
                                           std::chrono::milliseconds challengeTimeout)
    : url_(chooseURL(baseURL, relaySession)),
      sessionToken_(std::move(sessionToken)),
      deviceId_(std::move(deviceId)),
      relaySession_(std::move(relaySession)),
      options_([&] {
        // The pinned fingerprint replaces whatever pinning the caller's options held.
        options.pinning = PinnedCertDelegate(std::move(pinnedFingerprint));
        return options;
      }()),
      challengeTimeout_(challengeTimeout) {}

std::string ControlChannelClient::controlURL(const std::string& baseURL) {
  auto parsed = boost::urls::parse_uri_reference(baseURL);
  if (!parsed) return baseURL;
  std::string text = parsed->has_scheme() && parsed->scheme() == "http" ? "ws:" : "wss:";
  if (parsed->has_authority()) text += "//" + std::string(parsed->encoded_authority());
  text += std::string(parsed->encoded_path()) + std::string(DovelProtocol::Path::control);
  if (parsed->has_query()) text += "?" + std::string(parsed->encoded_query());
  if (parsed->has_fragment()) text += "#" + std::string(parsed->encoded_fragment());
  // A result that is not an absolute URI falls back to the base as given.
  if (!boost::urls::parse_uri(text)) return baseURL;
  return text;
}

ClientResult<Done> ControlChannelClient::connectAndListen(const MessageHandler& onMessage,
                                                          const std::function<void()>& onConnect,
                                                          std::stop_token stop) const {
  std::optional<RelayControlFramer> framer;
  if (relaySession_) {
    auto made = relaySession_->controlFramer();
    if (!made) return clientFailure(made.error());
    framer.emplace(std::move(*made));
  }
  // Kept before the framer moves into the channel, since it is needed after the socket closes to
  // invalidate the session.
  auto sessionId = framer ? std::optional(framer->sessionId()) : std::nullopt;

  auto opened = WebSocketConnection::open(url_, options_);
  if (!opened) return ClientFailure(opened.error());
  auto& socket = **opened;
  Channel channel(socket, std::move(framer));

  // Each exit from the lambda still reaches the close and the relay check below it.
  auto result = [&]() -> ClientResult<Done> {
    // Stopping closes the socket, which ends a pending receive.
    std::stop_callback onStop(stop, [&socket] { socket.interrupt(); });
    if (sessionId) {
      if (auto sent = channel.sendEstablish(); !sent) return sent;
    }
    // Only the challenge receive is bounded; met() ends the watch before any later receive.
    Deadline challengeDue(socket, challengeTimeout_);
    auto challenge = channel.receiveAuth();
    // Checked before the challenge's result, because a receive interrupted by the deadline shows
    // up as a transport failure and must be reported as the time-out.
    if (!challengeDue.met()) {
      return ClientFailure(TransportError{TransportErrorKind::timedOut, "the hub sent no challenge within " +
                                                                            durationText(challengeTimeout_) +
                                                                            " of the channel opening; connect again"});
    }
    if (!challenge) return challenge.error();
    const auto* asked = std::get_if<controlauth::Challenge>(&*challenge);
    if (!asked) return ClientFailure(DovelClientError::decoding("expected challenge"));

    controlauth::Response response{deviceId_, DovelCrypto::challengeResponse(sessionToken_, asked->nonce)};
    auto encoded = encodeJSON(ControlAuth(response));
    // If encoding fails, "{}" is sent in place of the response.
    if (auto sent = channel.sendText(encoded ? *encoded : "{}"); !sent) return sent;

    auto verdict = channel.receiveAuth();
    if (!verdict) return verdict.error();
    // Any auth message other than Accepted is reported as HTTP 401.
    if (!std::holds_alternative<controlauth::Accepted>(*verdict)) return ClientFailure(DovelClientError::http(401));
    if (onConnect) onConnect();

    while (!stop.stop_requested()) {
      auto text = channel.receiveText();
      if (!text) {
        const auto* failure = std::get_if<TransportError>(&text.error());
        // A cancelled receive is taken as the end that stop asked for and counts as success.
        if (failure && failure->kind == TransportErrorKind::cancelled) return Done{};
        return text.error();
      }
      if (!*text) continue;
      // Messages that do not decode are dropped; the callback runs on this thread, one frame at a
      // time.
      if (auto message = decodeJSON<ControlMessage>(**text)) onMessage(*message);
    }
    return Done{};
  }();

  socket.close(goingAway);
  // A relay session that never got a frame through may be stale: the next
  // connection makes a new handshake.
  if (sessionId && !channel.openedInbound()) {
    // A detached thread so that the invalidation does not hold up the return; the lambda keeps its
    // own shared_ptr to the session.
    std::thread([relay = relaySession_, id = *sessionId] { relay->invalidate(id); }).detach();
  }
  return result;
}

}  // namespace dovel
