#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "DovelKit/Protocol/HubLimits.hpp"
#include "DovelKit/Relay/RelayControlFramer.hpp"
#include "DovelKit/Relay/RelayE2EFrame.hpp"
#include "DovelKit/Relay/RelayE2EMessages.hpp"
#include "DovelKit/Relay/RelayE2EOutbound.hpp"
#include "DovelKit/Relay/RelayE2ETransport.hpp"

namespace dovel {

// The device's end of the relay end-to-end protocol. On first use it makes
// the handshake with the hub (one shared by every caller waiting at that
// moment), then seals each request into one req frame POSTed to the relay
// and opens the response frames. A 421 answer (the hub forgot the session)
// leads to one new handshake and one retry.
// Thread-safe: calls block their own thread; one mutex guards the session
// state and is never held across the network.
class RelayE2ESession {
 public:
  struct Response {
    int status = 0;
    RelayE2E::Headers headers;
    Bytes body;
  };
  struct StreamChunk {
    Bytes bytes;
  };
  using StreamEvent = std::variant<RelayE2E::Head, StreamChunk>;
  // Receives each event of a stream; returning false stops the stream.
  using StreamSink = std::function<bool(const StreamEvent&)>;

  // The most of a sealed answer `send` reads: the hub's largest answer and
  // its framing, 50 bytes a frame, which the hub adds per piece of its body
  // (256 KiB), with room to spare for the head. Past it the request fails.
  static constexpr std::size_t maxSealedAnswerBytes =
      HubLimits::maxAnswerBytes + HubLimits::maxAnswerBytes / 1024 + 65'536;
  // The most of a handshake reply read: its JSON takes a few hundred bytes.
  static constexpr std::size_t maxHandshakeReplyBytes = 4096;

  // `hubBase` is the relay's address for this hub; its last path component
  // is the hub id.
  RelayE2ESession(std::string hubBase, std::string deviceId, std::string sessionToken,
                  std::unique_ptr<RelayE2ETransport> transport);
  RelayE2ESession(const RelayE2ESession&) = delete;
  RelayE2ESession& operator=(const RelayE2ESession&) = delete;

  [[nodiscard]] const std::string& hubId() const { return hubId_; }
  // The control channel's WebSocket address ("ws" for an http base, else
  // "wss"), or nothing when `hubBase` is no URL.
  [[nodiscard]] std::optional<std::string> controlURL() const;

  // Forgets the current relay session when it has this id; a stale id
  // leaves a newer session alone.
  void invalidate(const RelayE2E::SessionId& sessionId);
  // Makes sure a relay session exists.
  Expected<std::monostate, RelayE2EError> connect();
  // One request with its whole response, opened as it arrives.
  Expected<Response, RelayE2EError> send(std::string_view method, std::string_view path,
                                         const RelayE2E::Headers& headers, const Bytes& body);
  // One bodiless request whose response is handed to `sink` frame by frame
  // on this thread until its fin (success), a failure, or `sink` stops it.
  Expected<std::monostate, RelayE2EError> openStream(std::string_view method, std::string_view path,
                                                     const RelayE2E::Headers& headers, const StreamSink& sink);
  // A framer for one new control channel, with a request id of its own.
  Expected<RelayControlFramer, RelayE2EError> controlFramer();

 private:
  struct State {
    RelayE2E::SessionId sessionId{};
    RelayE2E::Key keyC2S{};
    RelayE2E::Key keyS2C{};
  };
  // One relay session and the last request id drawn in it. Ids are drawn
  // from the session's own count, so a caller still holding an older
  // session never repeats an id of it.
  struct Established {
    State state;
    std::uint64_t reqCounter = 0;  // guarded by mutex_
  };
  struct PendingHandshake {
    bool done = false;
    std::shared_ptr<Established> result;
    std::optional<RelayE2EError> error;
  };
  struct Drawn {
    State state;
    std::uint64_t reqId = 0;
  };

  // The current session (after a handshake if needed) and a fresh request id.
  Expected<Drawn, RelayE2EError> ensureState();
  Expected<State, RelayE2EError> performHandshake();
  // The one owner of a drawn request id's frame to the hub: it seals one.
  static RelayE2EOutbound requestOwner(const Drawn& drawn);
  Expected<Response, RelayE2EError> send(std::string_view method, std::string_view path,
                                         const RelayE2E::Headers& headers, const Bytes& body, bool allowRehandshake);
  Expected<std::monostate, RelayE2EError> runStream(std::string_view method, std::string_view path,
                                                    const RelayE2E::Headers& headers, const StreamSink& sink,
                                                    bool allowRehandshake);
  [[nodiscard]] std::string url(std::string_view path) const;

  const std::string hubBase_;
  const std::string hubId_;
  const std::string deviceId_;
  const std::string sessionToken_;
  const std::unique_ptr<RelayE2ETransport> transport_;

  std::mutex mutex_;
  std::condition_variable handshakeDone_;
  // State below is protected by mutex_.
  std::shared_ptr<Established> state_;
  std::shared_ptr<PendingHandshake> handshake_;
};

}  // namespace dovel
