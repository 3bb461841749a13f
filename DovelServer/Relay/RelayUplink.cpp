#include "DovelServer/Relay/RelayUplink.hpp"

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "DovelKit/Crypto/DovelCrypto.hpp"
#include "DovelKit/Net/HttpTransport.hpp"
#include "DovelKit/Net/PinnedCertDelegate.hpp"
#include "DovelKit/Net/TLSClientContext.hpp"
#include "DovelKit/Net/WebSocketTransport.hpp"
#include "DovelKit/Protocol/DovelProtocol.hpp"
#include "DovelServer/Relay/RelayedRequestCheck.hpp"

namespace dovel {

namespace {

constexpr std::size_t kMaxRelayMessage = 16 * 1024 * 1024;

void interruptibleSleep(std::chrono::nanoseconds duration, std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock lock(mutex);
  woken.wait_for(lock, stop, duration, [] { return false; });
}

double wallClock() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

RelayUplinkTiming filledIn(RelayUplinkTiming timing) {
  if (!timing.sleep) timing.sleep = interruptibleSleep;
  if (!timing.now) timing.now = wallClock;
  if (!timing.steadyNow) timing.steadyNow = std::chrono::steady_clock::now;
  return timing;
}

TransportOptions localOptions(std::shared_ptr<const TLSClientContext> tls, std::chrono::milliseconds timeout) {
  TransportOptions options;
  options.tls = std::move(tls);
  options.idleTimeout = timeout;
  return options;
}

}  // namespace

std::string RelayUplink::normalizedURL(const std::string& relayURL) {
  auto parsed = boost::urls::parse_uri(relayURL);
  if (!parsed) return relayURL;
  boost::urls::url url(*parsed);
  auto scheme = url.scheme();
  url.set_scheme(scheme == "http" || scheme == "ws" ? "ws" : "wss");
  url.set_path("/uplink");
  return std::string(url.buffer());
}

std::string RelayUplink::relayHubId(std::string_view secret) { return DovelCrypto::sha256Hex(bytesOf(secret)); }

Expected<std::unique_ptr<RelayUplink>, std::string> RelayUplink::create(
    const std::string& relayURL, std::string secret, int localPort, std::optional<std::string> hubFingerprint,
    PairedDevices pairedDevices, ConnectionChange onConnectionChange, RelayUplinkTiming timing,
    RelayAnswerBudget::Limits answerLimits, FreedMemory onFreedMemory) {
  auto uplinkURL = normalizedURL(relayURL);
  if (!isAllowedRelayURL(uplinkURL)) {
    return std::string("the relay address '" + relayURL +
                       "' must use https or wss (plain http or ws only to a loopback host)");
  }
  // The sweep of overdue opens waits this long at most between rounds.
  if (timing.establishTimeout <= std::chrono::milliseconds::zero()) {
    return std::string("the relay's establish time-out must be longer than zero");
  }
  return std::unique_ptr<RelayUplink>(new RelayUplink(
      std::move(uplinkURL), std::move(secret), localPort, std::move(hubFingerprint), std::move(pairedDevices),
      std::move(onConnectionChange), std::move(timing), answerLimits, std::move(onFreedMemory)));
}

RelayUplink::RelayUplink(std::string uplinkURL, std::string secret, int localPort,
                         std::optional<std::string> hubFingerprint, PairedDevices pairedDevices,
                         ConnectionChange onConnectionChange, RelayUplinkTiming timing,
                         RelayAnswerBudget::Limits answerLimits, FreedMemory onFreedMemory)
    : uplinkURL_(std::move(uplinkURL)),
      secret_(std::move(secret)),
      localBase_("https://127.0.0.1:" + std::to_string(localPort)),
      localWSBase_("wss://127.0.0.1:" + std::to_string(localPort)),
      deviceSeen_(std::move(pairedDevices.seen)),
      onConnectionChange_(std::move(onConnectionChange)),
      onFreedMemory_(std::move(onFreedMemory)),
      timing_(filledIn(std::move(timing))),
      peer_(relayHubId(secret_),
            [lookup = std::move(pairedDevices.tokenFor)](std::string_view deviceId) -> std::optional<std::string> {
              if (!lookup) return std::nullopt;
              return lookup(deviceId);
            }),
      answerBudget_(answerLimits),
      controlRate_(controlEstablishRate, timing_.steadyNow),
      handshakeRate_(handshakeRate, timing_.steadyNow),
      localTLS_(std::make_shared<const TLSClientContext>(PinnedCertDelegate(std::move(hubFingerprint)))),
      relayTLS_(std::make_shared<const TLSClientContext>(PinnedCertDelegate(std::nullopt))),
      localSession_(std::make_unique<HttpTransport>(localOptions(localTLS_, timing_.localTimeout))),
      backoff_(timing_.initialBackoff) {}

RelayUplink::~RelayUplink() {
  dropAllStreams();
  std::vector<std::thread> ended;
  {
    std::unique_lock lock(mutex_);
    tasksDone_.wait(lock, [this] { return workers_.empty(); });
    ended.swap(endedWorkers_);
  }
  // Each worker has left its work; what its thread still holds (its
  // thread-local state) is let go before the uplink is gone.
  for (auto& worker : ended) worker.join();
}

double RelayUplink::now() const { return timing_.now(); }

void RelayUplink::markSeen(RelayE2EPeer::Session& session) {
  if (deviceSeen_ && session.claimSeen()) deviceSeen_(session.deviceId);
}

void RelayUplink::connectLoop(std::stop_token stop) {
  while (!stop.stop_requested()) {
    runConnection(stop);
    std::shared_ptr<WebSocketConnection> ended;
    std::chrono::nanoseconds wait;
    bool wasConnected = false;
    {
      std::lock_guard lock(mutex_);
      ended = std::move(wsTask_);
      sessionless_.reset();
      wait = backoff_;
      wasConnected = std::exchange(connected_, false);
    }
    if (wasConnected && onConnectionChange_) onConnectionChange_(false);
    // Every stream of the ended link ends with it.
    dropAllStreams();
    ended.reset();  // closes what is left of the socket outside the lock
    if (stop.stop_requested()) return;
    timing_.sleep(wait, stop);
    // By now the listener has let go of the local answers the streams left;
    // a stream still ending says so as the last one goes.
    bool idle = false;
    {
      std::lock_guard lock(mutex_);
      idle = workers_.empty();
      freedWhenIdle_ = !idle;
    }
    if (idle && onFreedMemory_) onFreedMemory_();
    {
      std::lock_guard lock(mutex_);
      backoff_ = std::min(backoff_ * 2, timing_.maxBackoff);
    }
  }
}

void RelayUplink::runConnection(std::stop_token stop) {
  WebSocketOptions options;
  options.headers.push_back(
      {std::string(DovelProtocol::Header::authorization), std::string(DovelProtocol::Header::bearerPrefix) + secret_});
  options.tls = relayTLS_;
  options.maxMessageSize = kMaxRelayMessage;
  options.writeTimeout = timing_.writeTimeout;
  options.closeTimeout = timing_.closeTimeout;
  std::shared_ptr<WebSocketConnection> socket = WebSocketConnection::start(uplinkURL_, std::move(options));
  auto sessionless = std::make_shared<RelaySessionlessAnswers>(retryAfterSeconds());
  {
    std::lock_guard lock(mutex_);
    wsTask_ = socket;
    sessionless_ = sessionless;
  }
  std::jthread sessionlessWriter([this, socket, sessionless] {
    sessionless->run([this, &socket](std::vector<std::string> texts) { return sendFrames(socket, std::move(texts)); });
  });
  std::stop_callback onStop(stop, [socket] { socket->interrupt(); });
  // A ping that gets no pong within its time-out (one that cannot even go
  // out included) ends the connection: the close is bounded, and the
  // receive below then fails.
  std::jthread pinger([socket, sessionless, this](std::stop_token pingStop) {
    while (true) {
      interruptibleSleep(timing_.pingInterval, pingStop);
      if (pingStop.stop_requested()) return;
      if (!socket->ping(timing_.pongTimeout)) {
        socket->interrupt();
        sessionless->close();  // a reader that waits for room ends too
        return;
      }
    }
  });
  std::jthread overdue([this](std::stop_token sweepStop) {
    while (!sweepStop.stop_requested()) interruptibleSleep(closeOverdueOpens(), sweepStop);
  });
  while (true) {
    auto message = socket->receive();
    if (!message) break;
    if (message->binary) continue;
    auto frame = RelayFrame::decode(message->data);
    if (!frame) continue;
    // Back-pressure: while the link's writer is far behind with answers
    // without a session, a frame that may need one waits, and what comes
    // behind it waits in the relay's buffers, so that every frame read is
    // answered.
    if (mayAnswerWithoutSession(*frame) && !sessionless->waitForRoom(stop)) break;
    handleFrame(*frame);
  }
  pinger.request_stop();
  socket->interrupt();
  sessionless->close();
}

void RelayUplink::handleFrame(const RelayFrame& frame) {
  if (frame.t == "hello") {
    // Only the first greeting of a connection is news; later ones change
    // nothing.
    bool changed = false;
    {
      std::lock_guard lock(mutex_);
      if (!connected_) {
        connected_ = true;
        backoff_ = timing_.initialBackoff;
        changed = true;
      }
    }
    if (changed && onConnectionChange_) onConnectionChange_(true);
    return;
  }
  if (!frame.id) return;
  const auto id = *frame.id;
  if (frame.t == "req") {
    startRequest(frame, id);
  } else if (frame.t == "cancel" || frame.t == "close") {
    dropStream(id);
  } else if (frame.t == "open") {
    handleOpen(frame, id);
  } else if (frame.t == "frame") {
    bool pending = false;
    bool toldClosed = false;
    std::optional<Stream> stream;
    {
      std::lock_guard lock(mutex_);
      pending = pendingOpens_.contains(id);
      toldClosed = toldClosed_.contains(id);
      if (auto found = streams_.find(id); found != streams_.end()) stream = found->second;
    }
    if (pending) return startControlBridge(frame, id);
    // A frame for an id the hub does not know (its open was dropped, or
    // never came) is closed, so its device starts again at once; one for a
    // channel the hub told closed already crossed that close, and is let go.
    if (!stream) {
      if (!toldClosed) answerSessionless(RelaySessionlessAnswers::Answer::close(id));
      return;
    }
    if (auto* bridge = std::get_if<std::shared_ptr<E2EControl>>(&*stream)) forwardControlFrame(frame, *bridge);
  }
}

bool RelayUplink::mayAnswerWithoutSession(const RelayFrame& frame) {
  if (!frame.id) return false;
  if (frame.t == "req" || frame.t == "open") return true;
  if (frame.t != "frame") return false;
  // An established channel's frames are read on whatever waits for the link.
  std::lock_guard lock(mutex_);
  return !streams_.contains(*frame.id);
}

void RelayUplink::dropStream(std::int64_t id) {
  std::optional<Stream> removed;
  {
    std::lock_guard lock(mutex_);
    toldClosed_.remove(id);
    if (pendingOpens_.remove(id)) return;
    auto found = streams_.find(id);
    if (found == streams_.end()) return;
    removed = std::move(found->second);
    streams_.erase(found);
  }
  stopStream(*removed);
}

void RelayUplink::dropAllStreams() {
  std::map<std::int64_t, Stream> all;
  {
    std::lock_guard lock(mutex_);
    all.swap(streams_);
    pendingOpens_.clear();
    toldClosed_.clear();
  }
  for (const auto& [id, stream] : all) stopStream(stream);
}

bool RelayUplink::sendFrames(const Link& link, std::vector<std::string> texts) {
  if (!link) return false;
  std::vector<WebSocketMessage> messages;
  messages.reserve(texts.size());
  for (auto& text : texts) messages.push_back({false, std::move(text)});
  return static_cast<bool>(link->sendAll(std::move(messages)));
}

bool RelayUplink::sendFrame(const Link& link, RelayFrame frame) {
  if (!link) return false;
  auto text = frame.encode();
  frame = {};  // only the text waits in the queue
  if (!text) return false;
  return static_cast<bool>(link->send({false, std::move(*text)}));
}

RelayUplink::Link RelayUplink::currentLink() {
  std::lock_guard lock(mutex_);
  return wsTask_;
}

std::shared_ptr<RelaySessionlessAnswers> RelayUplink::currentSessionlessAnswers() {
  std::lock_guard lock(mutex_);
  return sessionless_;
}

bool RelayUplink::answerSessionless(RelaySessionlessAnswers::Answer answer) {
  auto answers = currentSessionlessAnswers();
  return answers && answers->offer(std::move(answer));
}

void RelayUplink::sendSoon(const RelayFrame& frame) {
  std::shared_ptr<WebSocketConnection> socket;
  {
    std::lock_guard lock(mutex_);
    socket = wsTask_;
  }
  if (!socket) return;
  if (auto text = frame.encode()) socket->post({false, std::move(*text)});
}

bool RelayUplink::idInUseLocked(std::int64_t id) const {
  // Taking a live id would leave what runs there out of reach of a cancel
  // and of the end of the link, still holding its place.
  return streams_.contains(id) || pendingOpens_.contains(id);
}

bool RelayUplink::admitLocked(std::int64_t id, Stream stream) {
  if (streams_.size() >= maxStreams || idInUseLocked(id)) return false;
  streams_.emplace(id, std::move(stream));
  return true;
}

std::size_t RelayUplink::runningWorkers() {
  std::lock_guard lock(mutex_);
  return workers_.size();
}

bool RelayUplink::spawn(std::function<void(std::stop_token)> work, std::shared_ptr<std::stop_source> stop) {
  std::vector<std::thread> ended;
  bool started = false;
  {
    std::lock_guard lock(mutex_);
    ended.swap(endedWorkers_);
    if (workers_.size() < maxStreams) {
      // Under the lock, so that the worker finds its own handle when it ends.
      const auto key = nextWorker_++;
      try {
        workers_.emplace(key, std::thread([this, key, work = std::move(work), stop] { runWorker(key, work, *stop); }));
        started = true;
      } catch (const std::system_error&) {
        // Out of threads: the stream is refused, the hub goes on.
      }
    }
  }
  for (auto& worker : ended) worker.join();
  return started;
}

void RelayUplink::runWorker(std::uint64_t key, const std::function<void(std::stop_token)>& work,
                            const std::stop_source& stop) {
  work(stop.get_token());
  // The last stream of a dropped link says that its memory is free, while
  // the uplink still counts it, so that its end waits for the call. Which
  // worker is last is decided as the others leave, under the same lock, so
  // that of two that end together one is.
  {
    std::lock_guard lock(mutex_);
    if (workers_.size() > 1 || !std::exchange(freedWhenIdle_, false)) return retireLocked(key);
  }
  if (onFreedMemory_) onFreedMemory_();
  std::lock_guard lock(mutex_);
  retireLocked(key);
}

void RelayUplink::retireLocked(std::uint64_t key) {
  // Joined by the next spawn or by the uplink's end, never detached.
  auto self = workers_.extract(key);
  endedWorkers_.push_back(std::move(self.mapped()));
  if (workers_.empty()) tasksDone_.notify_all();
}

}  // namespace dovel
