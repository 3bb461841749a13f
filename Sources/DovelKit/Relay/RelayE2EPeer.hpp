#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "DovelKit/Base/Expected.hpp"
#include "DovelKit/Relay/RelayE2E.hpp"
#include "DovelKit/Relay/RelayE2EAnswer.hpp"
#include "DovelKit/Relay/RelayE2EFrame.hpp"
#include "DovelKit/Relay/RelayE2EInbound.hpp"
#include "DovelKit/Relay/RelayE2EMessages.hpp"
#include "DovelKit/Relay/RelayE2EOutbound.hpp"
#include "DovelKit/Relay/RelayE2EReplayWindow.hpp"

namespace dovel {

// The hub's end of the relay end-to-end protocol: answers device handshakes,
// keeps at most 32 live sessions (4 per device) with their keys and replay
// windows, opens the frames devices send and seals the hub's. Replays of a
// genuine hello make sessions nobody uses: when one must go, a session
// never used goes before one in use, then the least recently used. It does
// no I/O; the relay uplink hands it bytes. Time is passed in as `now`
// (seconds).
// Thread-safe: one lock guards the session table and each session's replay
// window, lastUsed and used, taken per step, never across crypto or a call
// out.
class RelayE2EPeer {
 public:
  static constexpr std::size_t maxSessions = 32;
  // A relay can replay a device's genuine hello at will: past this many
  // sessions, a device's new one takes the place of its own oldest.
  static constexpr std::size_t maxSessionsPerDevice = 4;
  static constexpr double idleTTL = 600;

  // A relay session with one device. Shared by the table and the callers
  // that hold it; it keeps working after leaving the table.
  class Session {
   public:
    Session(RelayE2E::SessionId sessionId, std::string deviceId, RelayE2E::Key keyC2S, RelayE2E::Key keyS2C, double now)
        : sessionId(sessionId), deviceId(std::move(deviceId)), keyC2S(keyC2S), keyS2C(keyS2C), lastUsed_(now) {}

    const RelayE2E::SessionId sessionId;
    const std::string deviceId;
    const RelayE2E::Key keyC2S;  // opens device → hub frames
    const RelayE2E::Key keyS2C;  // seals hub → device frames

    // True for the first caller only. A hello proves nothing fresh (a relay
    // can replay it): a device is seen once a frame of its session opened,
    // which takes the keys only it and the hub hold; once per session.
    bool claimSeen() { return !seen_.test_and_set(); }

   private:
    friend class RelayE2EPeer;
    std::atomic_flag seen_;  // needs no lock
    // Guarded by the peer's lock.
    RelayE2E::ReplayWindow replay_;
    double lastUsed_;
    bool used_ = false;  // a request or control channel opened under it
  };
  using SessionRef = std::shared_ptr<Session>;

  struct OpenedRequest {
    SessionRef session;
    std::uint64_t reqId = 0;
    std::string method;
    std::string path;
    RelayE2E::Headers headers;
    Bytes body;
    // The request's answer, the only one its request id gets.
    RelayE2EAnswer answer;
  };

  struct ControlChannel {
    SessionRef session;
    std::uint64_t reqId = 0;
    // The channel's frames to the device, the only ones its request id gets.
    RelayE2EOutbound outbound;
    // The device's later frames on the channel, from counter 1 on.
    RelayE2EInbound inbound;
  };

  // The pairing session token of a device, or nothing for a device that is
  // not paired. Called for every hello, before its MAC is checked, so it
  // must change nothing; called without the peer's lock held.
  using SessionTokenLookup = std::function<std::optional<std::string>(std::string_view deviceId)>;

  RelayE2EPeer(std::string hubId, SessionTokenLookup sessionTokenFor);
  RelayE2EPeer(const RelayE2EPeer&) = delete;
  RelayE2EPeer& operator=(const RelayE2EPeer&) = delete;

  // The device id of a hello body, unverified; nothing when it does not decode.
  static std::optional<std::string> deviceId(const Bytes& fromHello);

  // A hello that authenticated: it decodes, names a paired device, and its
  // version, key and MAC hold under that device's token. Without the token,
  // only a replay of that device's own hello passes.
  struct CheckedHello {
    std::string deviceId;
    Bytes pubA;
    std::string sessionToken;
  };
  enum class HelloRefusal {
    malformed,  // not a hello at all (the uplink answers 400)
    refused,    // an unpaired device, a wrong version, key or MAC (401)
  };
  // The cheap part of a handshake, for every hello that comes: a decode,
  // the token's lookup and one HMAC; no key agreement, nothing kept.
  Expected<CheckedHello, HelloRefusal> checkHello(const Bytes& helloBody) const;
  // The costly part, only for a hello that authenticated: a key agreement,
  // a new session kept, and the reply's JSON. Nothing when the agreement
  // fails, with the table unchanged.
  std::optional<Bytes> completeHandshake(const CheckedHello& hello, double now);
  // Both parts in one, for a caller that charges nothing between them.
  std::optional<Bytes> completeHandshake(const Bytes& helloBody, double now);

  // Opens one request frame (encoded, no prefix). The request id is
  // recorded only once the frame has authenticated, so a forged frame
  // cannot use up a device's ids.
  Expected<OpenedRequest, RelayE2E::Failure> openRequest(const Bytes& frameBytes, double now);

  // A control channel's first frame (wsframe, counter 0): its session and
  // request id, and the owners of the counters of its frames each way.
  Expected<ControlChannel, RelayE2E::Failure> openControlEstablish(const Bytes& frameBytes, double now);

  std::size_t sessionCount();

 private:
  // The shared steps of openRequest and openControlEstablish, up to the
  // plaintext: decode, look up, check type and counter 0, replay, open.
  Expected<std::pair<SessionRef, Bytes>, RelayE2E::Failure> openFirstFrame(const Bytes& frameBytes,
                                                                           RelayE2E::FrameType type,
                                                                           std::uint64_t& reqId);
  // The hub's frames under a request id: made once, for an id that has just
  // passed the replay window.
  static RelayE2EOutbound outbound(const Session& session, std::uint64_t reqId);
  void store(SessionRef session, double now);
  void touch(Session& session, double now);
  using SessionTable = std::map<RelayE2E::SessionId, SessionRef>;
  // The session to give up, of `device`'s or of all; there must be one.
  SessionTable::iterator firstToGoLocked(std::optional<std::string_view> device);  // requires mutex_

  const std::string hubId_;
  const SessionTokenLookup sessionTokenFor_;
  std::mutex mutex_;
  // State below is protected by mutex_.
  SessionTable sessions_;
};

}  // namespace dovel
