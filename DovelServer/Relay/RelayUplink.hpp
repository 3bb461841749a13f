#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "DovelKit/Base/Expected.hpp"
#include "DovelKit/Protocol/HubLimits.hpp"
#include "DovelKit/Relay/RelayE2EPeer.hpp"
#include "DovelServer/Relay/RelayAnswerBudget.hpp"
#include "DovelServer/Relay/RelayControlRefusal.hpp"
#include "DovelServer/Relay/RelayDeviceRate.hpp"
#include "DovelServer/Relay/RelayDeviceShare.hpp"
#include "DovelServer/Relay/RelayFrame.hpp"
#include "DovelServer/Relay/RelayPendingOpens.hpp"
#include "DovelServer/Relay/RelaySessionlessAnswers.hpp"
#include "DovelServer/Relay/RelayTokenBucket.hpp"
#include "DovelServer/Relay/RelayToldClosed.hpp"

namespace dovel {

class WebSocketConnection;
class HttpTransport;
class TLSClientContext;
struct HttpClientRequest;

// The uplink's intervals and clocks; tests shorten or replace them.
struct RelayUplinkTiming {
  std::chrono::nanoseconds initialBackoff{std::chrono::seconds(1)};
  std::chrono::nanoseconds maxBackoff{std::chrono::seconds(30)};
  std::chrono::milliseconds pingInterval{std::chrono::seconds(30)};
  std::chrono::milliseconds pongTimeout{std::chrono::seconds(30)};
  std::chrono::milliseconds localTimeout{std::chrono::seconds(40)};
  // A relayed answer waits its turn for the answer budget while the budget
  // moves (the link takes what answers hold); one that waited this long
  // with nothing given back is answered busy (503) before anything of it
  // went out.
  std::chrono::milliseconds answerPatience{std::chrono::seconds(10)};
  // A local answer read ahead of the link (one that holds a read of the
  // budget) fails past this time, whatever the listener keeps sending.
  std::chrono::milliseconds wholeReadTimeout{std::chrono::seconds(30)};
  // A piece of a frame to the relay that is not written within this time
  // (the relay stopped reading) drops the connection; the loop then
  // reconnects. A relay that reads slowly but steadily keeps the link.
  std::chrono::milliseconds writeTimeout{std::chrono::seconds(10)};
  // A control channel whose establish frame has not come within this time
  // after its "open" is closed, and its place in the stream table freed.
  // Longer than zero, or the uplink is not made.
  std::chrono::milliseconds establishTimeout{std::chrono::seconds(10)};
  // The longest wait for a closing handshake, ours or one after a frame that
  // breaks the protocol; then the connection is dropped and the loop goes on.
  std::chrono::milliseconds closeTimeout{std::chrono::seconds(2)};
  // The wait between connection attempts; returns early once `stop` is requested.
  std::function<void(std::chrono::nanoseconds, std::stop_token)> sleep;
  // Wall-clock seconds since 1970, as the relay end-to-end hub end reads time.
  std::function<double()> now;
  // The clock of the rates at which costly work may start.
  std::function<std::chrono::steady_clock::time_point()> steadyNow;
};

// The hub's link to a relay service: one outbound WebSocket to the relay's
// "/uplink", authenticated with the relay secret, kept up with exponential
// back-off and pings. The relay multiplexes device streams over it: the
// end-to-end handshake, sealed requests that are replayed against the hub's
// own device listener (over TLS pinned to the hub's certificate) and the
// encrypted control channel bridged to the local "/control".
// Thread-safe: one mutex guards the stream table, the current connection,
// the connected state and the back-off; it is never held across network
// waits. The connection's reader only reads frames and hands them on: each
// stream's work, its local connection included, runs on a worker thread of
// its own and sends its frames in order on the connection that opened it.
// At most maxStreams streams are open at once, a device's requests and
// control channels within its share, and a stream id already in use is
// refused, so every worker stays in the table, where a cancel or the end of
// its connection stops it. A control channel opened and not established
// yet carries no session: it waits in a small pool of its own, beside the
// streams, never in a place a device's request needs. Every local
// connection, replayed request or bridged channel, is made from one TLS
// context pinned to the hub's certificate. The bytes their answers hold
// between the local listener and the link come from one budget for all of
// them; once the streams of a dropped link are gone, the uplink says that
// it freed them, and the server's memory return decides when the heap goes
// back. A frame that carries no session costs the reader little and takes
// no thread: a sealed request is opened, and a hello checked (its device's
// token, read without a change, and its MAC), by the reader, and only one
// that authenticates gets a worker; a device is marked seen by the worker
// of the first frame of its session that opened, never on a hello, which a
// relay can replay. A handshake's key agreement is charged to its own
// device's rate, and so are a device's control bridges. The answers to such
// frames wait apart from the streams' frames (see RelaySessionlessAnswers),
// never ahead of them on the link. When the link's writer falls far behind
// with them, the reader waits before it takes another frame that may need
// one, and the relay's frames wait in its own buffers: every frame read is
// answered. An established channel's frames are not held back for that
// room themselves.
class RelayUplink {
 public:
  // The session token of a paired device, or nothing. Called on the link's
  // reader for every hello that comes, before anything is proved, so it
  // answers from memory and changes nothing.
  using TokenForDevice = std::function<std::optional<std::string>(std::string_view deviceId)>;
  // Marks a device seen once it proved that it holds its session's keys:
  // once per session, on the worker of its first request or control
  // channel, never on the reader (it may write to disk) nor for a hello.
  using DeviceSeen = std::function<void(std::string_view deviceId)>;
  struct PairedDevices {
    TokenForDevice tokenFor;
    DeviceSeen seen;
  };
  // Streams (requests and established control channels) open at once; each
  // holds at most one worker thread.
  static constexpr std::size_t maxStreams = 64;
  // Control channels opened and waiting for their establish frame, beside
  // the streams. Each holds a few bytes and no thread, and an honest one
  // waits a round trip: when the pool is full the oldest gives way, so that
  // opens nobody establishes push out an honest one only when a thousand
  // come within its round trip.
  static constexpr std::size_t maxPendingOpens = 1024;
  // The most body bytes one sealed chunk of a relayed answer carries: a
  // large answer crosses the link as many bounded frames, and since the
  // streams hand their pieces to the link in turns, one at a time, an event
  // or a short answer waits behind a piece or two, not behind the whole of
  // a large answer nor behind a piece of each.
  static constexpr std::size_t answerPieceBytes = 64 * 1024;
  // The most relayed requests and control channels one paired device has
  // open at once.
  static constexpr std::size_t maxStreamsPerDevice = maxStreams / 4;
  // Of those, the most control channels: a device keeps one, and a new one
  // may overlap an old one or two until the relay closes them; the rest of
  // its share stays for its requests.
  static constexpr std::size_t maxControlChannelsPerDevice = 4;
  // How often a device may establish a control channel: a device that
  // reconnects honestly does so a few times a minute, and one that
  // reconnects after each of its few channels ends is still served; past
  // this, each bridge's thread, local TLS connection and authentication
  // would be spent on churn.
  static constexpr RelayTokenBucket::Limits controlEstablishRate{.burst = 8, .refill = std::chrono::seconds(1)};
  // How often each paired device may start a handshake, a thread and a key
  // agreement: a device makes one when it starts and when its session is
  // gone. Only a hello that authenticates is counted, against its own
  // device, so only replays of a device's own hello use up its handshakes;
  // past them it is answered busy.
  static constexpr RelayTokenBucket::Limits handshakeRate{.burst = 8, .refill = std::chrono::seconds(1)};
  // The longest line of a relayed event stream: the largest event the hub
  // sends, a value of at most a request body in its envelope, whose widget
  // id came in a request head and may grow when escaped. A longer one fails
  // the stream.
  static constexpr std::size_t maxEventLineBytes = HubLimits::maxBodyBytes + 64 * 1024;
  using ConnectionChange = std::function<void(bool connected)>;
  // Called on a worker or the loop's thread, never under the uplink's lock.
  using FreedMemory = std::function<void()>;

  // Nothing but an error text when the relay address is neither wss nor ws
  // to a loopback host (after normalisation), or the establish time-out is
  // not longer than zero.
  static Expected<std::unique_ptr<RelayUplink>, std::string> create(
      const std::string& relayURL, std::string secret, int localPort, std::optional<std::string> hubFingerprint,
      PairedDevices pairedDevices, ConnectionChange onConnectionChange = {}, RelayUplinkTiming timing = {},
      RelayAnswerBudget::Limits answerLimits = {}, FreedMemory onFreedMemory = {});
  // Stops every stream and waits for their threads.
  ~RelayUplink();
  RelayUplink(const RelayUplink&) = delete;
  RelayUplink& operator=(const RelayUplink&) = delete;

  // The relay's address with scheme ws (for http and ws) or wss (anything
  // else) and path "/uplink"; the text unchanged when it is no URL.
  static std::string normalizedURL(const std::string& relayURL);
  // The hub's id toward the relay and devices: the SHA-256 hex of the secret.
  static std::string relayHubId(std::string_view secret);

  [[nodiscard]] const std::string& uplinkURL() const { return uplinkURL_; }

  // Connects, serves and reconnects until `stop` is requested. Never fails.
  void connectLoop(std::stop_token stop);

  // One connection from opening to its end.
  void runConnection(std::stop_token stop);
  // Dispatches one frame from the relay; never waits on the network.
  void handleFrame(const RelayFrame& frame);
  void dropStream(std::int64_t id);
  void dropAllStreams();
  using Link = std::shared_ptr<WebSocketConnection>;
  // Sends on `link`, the connection a stream came on, and waits for it to be
  // written, so that a stream has at most one frame queued on its link;
  // lost once that connection has ended, so nothing of a dropped link
  // reaches the next. False when it was not written.
  bool sendFrame(const Link& link, RelayFrame frame);
  // The same for encoded frames that leave together (one write when they
  // fit), waiting for the last; false when they were not all written.
  bool sendFrames(const Link& link, std::vector<std::string> texts);
  // Threads the uplink runs for streams right now.
  [[nodiscard]] std::size_t runningWorkers();
  // What relayed answers hold right now, and at most so far.
  [[nodiscard]] RelayAnswerBudget& answerBudget() { return answerBudget_; }

 private:
  struct E2EControl;
  struct HttpTask {
    std::shared_ptr<std::stop_source> stop;
  };
  using Stream = std::variant<HttpTask, std::shared_ptr<E2EControl>>;

  RelayUplink(std::string uplinkURL, std::string secret, int localPort, std::optional<std::string> hubFingerprint,
              PairedDevices pairedDevices, ConnectionChange onConnectionChange, RelayUplinkTiming timing,
              RelayAnswerBudget::Limits answerLimits, FreedMemory onFreedMemory);

  // Runs `work` on a worker thread of its own, counted until it returns;
  // false (nothing runs) when maxStreams workers run or no thread starts.
  // The uplink owns every worker's thread and joins it.
  bool spawn(std::function<void(std::stop_token)> work, std::shared_ptr<std::stop_source> stop);
  void runWorker(std::uint64_t key, const std::function<void(std::stop_token)>& work, const std::stop_source& stop);
  // Queues the frame on the current connection without waiting.
  void sendSoon(const RelayFrame& frame);
  // The answers to frames without a session, on the current connection,
  // in turn; false when one was dropped (see RelaySessionlessAnswers).
  bool answerSessionless(RelaySessionlessAnswers::Answer answer);
  void refuseSoon(std::int64_t id, int status) {
    answerSessionless(RelaySessionlessAnswers::Answer::refusal(id, status));
  }
  // Tells the relay that the hub closed channel `id` (`answer` ends with its
  // close): what still comes for the id before the relay uses it anew is
  // let go. Every channel the hub closes among the answers without a
  // session is told through answerClosedLocked, in the locked step that took
  // its id out of the pending opens or the table, so that a relay that
  // closes and reopens the id meanwhile never gets the old close behind the
  // new channel's "opened". Only a close that was queued is marked.
  void answerClosed(std::int64_t id, RelaySessionlessAnswers::Answer answer);
  void answerClosedLocked(std::int64_t id, RelaySessionlessAnswers::Answer answer);  // requires mutex_
  // Whether the hub may answer `frame` without a session (a request, an
  // open, a frame for a channel not established): the reader waits for
  // room for such answers before it handles one.
  bool mayAnswerWithoutSession(const RelayFrame& frame);
  std::shared_ptr<RelaySessionlessAnswers> currentSessionlessAnswers();
  // Whether a stream or an open waiting for its establish frame holds `id`.
  bool idInUseLocked(std::int64_t id) const;  // requires mutex_
  // Adds `stream` under `id` unless maxStreams are open or the id is in use.
  bool admitLocked(std::int64_t id, Stream stream);  // requires mutex_
  // Removes the worker `key` from the running ones, to be joined.
  void retireLocked(std::uint64_t key);  // requires mutex_
  Link currentLink();
  void stopStream(const Stream& stream);
  [[nodiscard]] double now() const;

  // Per-stream work.
  struct Outbox;
  using Opened = std::shared_ptr<RelayE2EPeer::OpenedRequest>;
  void startRequest(const RelayFrame& frame, std::int64_t id);
  // Checks a hello on the reader: only one that authenticates is charged
  // to its device's rate and gets a place and a worker.
  void startHandshake(const RelayFrame& frame, std::int64_t id);
  // Opens a sealed request on the reader: only one that authenticates
  // takes a place and a worker.
  void startSealedRequest(const RelayFrame& frame, std::int64_t id);
  // Runs `handling` as stream `id` on a worker of its own; false (nothing
  // runs) when no place or no thread is free.
  bool startStream(std::int64_t id, std::function<void(std::stop_token, Outbox&)> handling);
  // The request handlers hand everything but the final "end" to the
  // stream's outbox; its task adds the "end" once it has left the table.
  void handleHandshake(const RelayE2EPeer::CheckedHello& hello, Outbox& outbox);
  void handleSealedRequest(const Opened& opened, Outbox& outbox, std::stop_token stop);
  // On a worker of a frame opened under `session`: the first marks its
  // device seen.
  void markSeen(RelayE2EPeer::Session& session);
  void sendStatus(int status, Outbox& outbox);
  // Too many streams at once: the device is told in its own sealed answer.
  void answerBusyUnstarted(const Opened& opened, std::int64_t id);
  // Removes the request stream `id` when it is still the one of `stop`.
  void forgetStream(std::int64_t id, const std::shared_ptr<std::stop_source>& stop);
  void handleOpen(const RelayFrame& frame, std::int64_t id);
  // Closes the control channels whose establish frame is overdue, by the
  // uplink's steady clock; returns how long until the next one may be.
  std::chrono::steady_clock::duration closeOverdueOpens();
  // Takes `id` out of the pending opens and answers `answer`, in one
  // locked step; nothing when it no longer waits (its deadline or the relay
  // closed it first, and only that one answers for it).
  void closePending(std::int64_t id, RelaySessionlessAnswers::Answer answer);
  void startControlBridge(const RelayFrame& frame, std::int64_t id);
  // A channel whose establish frame opened but which the hub will not
  // bridge: its first sealed frame says so, and why, before the close.
  using Refusal = RelayControlRefusal::Reason;
  static RelaySessionlessAnswers::Answer controlRefusal(std::int64_t id, RelayE2EOutbound& outbound, Refusal reason);
  // A frame that does not open, or more than the bridge can hold, closes
  // the channel.
  void forwardControlFrame(const RelayFrame& frame, const std::shared_ptr<E2EControl>& bridge);
  // The bridge's worker: connects to the local "/control", then pumps it
  // toward the relay.
  void pumpLocalControl(std::int64_t id, const std::shared_ptr<E2EControl>& bridge, std::stop_token stop);
  // Takes `bridge` out of the table when it still holds `id`; false when
  // it no longer did.
  bool leaveTableLocked(std::int64_t id, const std::shared_ptr<E2EControl>& bridge);  // requires mutex_
  // The hub ends the channel: its places are freed at once, and its worker
  // ends it (endChannel). Every way the hub closes an established channel
  // goes through here.
  void closeStream(const std::shared_ptr<E2EControl>& bridge);
  // On the worker, as it ends: a channel still in the table is one the hub
  // closed; it leaves the table as its close is queued, after its "opened",
  // so that its id is taken until the relay can hear of the close.
  void endChannel(std::int64_t id, const std::shared_ptr<E2EControl>& bridge);

  // Replaying an opened request against the local listener.
  struct Sealer;
  struct LocalAnswer;
  void answer(const HttpClientRequest& request, const std::string& device, Sealer& sealer, std::stop_token stop);
  // Sends on what `local` read (`read`: whether its local answer ended well).
  void sendOn(LocalAnswer& local, bool read);
  void answerBusy(Sealer& sealer);
  // When a device told that the hub is busy may ask again.
  [[nodiscard]] std::string retryAfterSeconds() const;

  const std::string uplinkURL_;
  const std::string secret_;
  const std::string localBase_;
  const std::string localWSBase_;
  const DeviceSeen deviceSeen_;
  const ConnectionChange onConnectionChange_;
  const FreedMemory onFreedMemory_;
  const RelayUplinkTiming timing_;
  RelayE2EPeer peer_;
  RelayAnswerBudget answerBudget_;
  RelayDeviceShare deviceShare_{maxStreamsPerDevice};
  RelayDeviceShare controlShare_{maxControlChannelsPerDevice};
  RelayDeviceRate controlRate_;
  RelayDeviceRate handshakeRate_;
  const std::shared_ptr<const TLSClientContext> localTLS_;  // pinned to the hub certificate
  const std::shared_ptr<const TLSClientContext> relayTLS_;  // for a wss relay, every attempt
  const std::unique_ptr<HttpTransport> localSession_;       // from localTLS_

  std::mutex mutex_;
  std::condition_variable tasksDone_;
  // State below is protected by mutex_.
  std::shared_ptr<WebSocketConnection> wsTask_;
  std::shared_ptr<RelaySessionlessAnswers> sessionless_;  // wsTask_'s
  std::map<std::int64_t, Stream> streams_;
  RelayPendingOpens pendingOpens_;  // not in streams_ until established
  RelayToldClosed toldClosed_{maxPendingOpens};
  std::chrono::nanoseconds backoff_;
  bool connected_ = false;                        // greeted on the current connection
  std::map<std::uint64_t, std::thread> workers_;  // running
  std::vector<std::thread> endedWorkers_;         // ended, to be joined
  std::uint64_t nextWorker_ = 0;
  bool freedWhenIdle_ = false;  // a link ended: say so once its streams are gone
};

}  // namespace dovel
