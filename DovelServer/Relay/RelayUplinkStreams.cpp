// The streams the relay opens: their place in the table, handshakes and
// sealed requests opened (their answers are in RelayUplinkAnswers.cpp),
// and the encrypted control bridge.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/url/parse.hpp>

#include "DovelKit/JSON/RecordCoding.hpp"
#include "DovelKit/Net/HttpTransport.hpp"
#include "DovelKit/Net/WebSocketTransport.hpp"
#include "DovelKit/Protocol/DovelProtocol.hpp"
#include "DovelKit/Text/UTF8Text.hpp"
#include "DovelServer/Relay/RelayUplink.hpp"
#include "DovelServer/Relay/RelayUplinkOutbox.hpp"
#include "DovelServer/Relay/RelayedRequestCheck.hpp"

namespace dovel {

namespace Path = DovelProtocol::Path;
using Answer = RelaySessionlessAnswers::Answer;

namespace {

// The frames' texts; a frame that cannot be written is left out.
std::vector<std::string> encodedAll(const std::vector<RelayFrame>& frames) {
  std::vector<std::string> texts;
  for (const auto& frame : frames) {
    if (auto text = frame.encode()) texts.push_back(std::move(*text));
  }
  return texts;
}

}  // namespace

// One established control channel: the device's places it holds while it
// is open, its crypto, and its local connection, which its worker makes.
// What the device sends before that connection is made waits for it, in
// order.
struct RelayUplink::E2EControl {
  struct Places {
    RelayDeviceShare::Place place;         // in the device's share
    RelayDeviceShare::Place controlPlace;  // among its control channels
  };

  E2EControl(RelayE2EPeer::ControlChannel channel, Link link, Places places)
      : session(std::move(channel.session)),
        link(std::move(link)),
        outbound(std::move(channel.outbound)),
        inbound(std::move(channel.inbound)),
        places(std::move(places)) {}

  // On the worker; false when the bridge was stopped first.
  bool connect(const std::string& url, WebSocketOptions options) {
    // Let go outside the lock: its end waits for the close to go out.
    std::shared_ptr<WebSocketConnection> made = WebSocketConnection::start(url, std::move(options));
    std::lock_guard lock(mutex);
    if (stopped) return false;
    for (auto& message : early) made->post(std::move(message));
    early.clear();
    earlyCost = 0;
    socket = std::move(made);
    return true;
  }
  // A message from the device; false when more waits for the connection
  // than the connection itself would queue.
  bool deliver(std::string text) {
    std::lock_guard lock(mutex);
    if (stopped) return true;
    WebSocketMessage message{false, std::move(text)};
    if (socket) {
      socket->post(std::move(message));
      return true;
    }
    // Counted as the connection's queue counts it: an empty message costs too.
    earlyCost += queuedCost(message);
    if (earlyCost > WebSocketOptions{}.maxQueuedBytes) return false;
    early.push_back(std::move(message));
    return true;
  }
  std::shared_ptr<WebSocketConnection> connection() {
    std::lock_guard lock(mutex);
    return socket;
  }
  // From any thread, once the channel is closed: the worker's pump and the
  // local connection end, and the device's places are free at once, so
  // that a device that opens again right away is not refused for the
  // channel that is ending.
  void stop() {
    reader->request_stop();
    std::optional<Places> freed;
    std::lock_guard lock(mutex);
    stopped = true;
    if (socket) socket->interrupt();
    if (places) freed.emplace(std::move(*places));
    places.reset();
  }
  // On the worker, as it ends: the local connection's end waits there.
  void disconnect() {
    std::shared_ptr<WebSocketConnection> ended;
    std::lock_guard lock(mutex);
    stopped = true;
    ended.swap(socket);
  }

  const RelayE2EPeer::SessionRef session;
  const Link link;            // the relay connection the channel came on
  RelayE2EOutbound outbound;  // sealed with by the worker only
  RelayE2EInbound inbound;    // opened with by dispatched frames only
  std::shared_ptr<std::stop_source> reader = std::make_shared<std::stop_source>();

  std::mutex mutex;
  // State below is protected by mutex.
  std::optional<Places> places;  // until stopped
  std::shared_ptr<WebSocketConnection> socket;
  std::vector<WebSocketMessage> early;
  std::size_t earlyCost = 0;  // what `early` costs (queuedCost)
  bool stopped = false;
};

void RelayUplink::stopStream(const Stream& stream) {
  if (const auto* task = std::get_if<HttpTask>(&stream)) {
    task->stop->request_stop();
  } else if (const auto* bridge = std::get_if<std::shared_ptr<E2EControl>>(&stream)) {
    (*bridge)->stop();
  }
}

void RelayUplink::startRequest(const RelayFrame& frame, std::int64_t id) {
  bool inUse = false;
  {
    std::lock_guard lock(mutex_);
    inUse = idInUseLocked(id);
    toldClosed_.remove(id);
  }
  if (inUse) return refuseSoon(id, 503);
  if (frame.path == Path::e2e) return startSealedRequest(frame, id);
  if (frame.path == Path::e2eHandshake) return startHandshake(frame, id);
  refuseSoon(id, 426);
}

void RelayUplink::startHandshake(const RelayFrame& frame, std::int64_t id) {
  auto body = frame.bodyBytes();
  if (!body) return refuseSoon(id, 400);
  auto hello = peer_.checkHello(*body);
  if (!hello) return refuseSoon(id, hello.error() == RelayE2EPeer::HelloRefusal::malformed ? 400 : 401);
  if (!handshakeRate_.tryTake(hello->deviceId)) return refuseSoon(id, 503);
  auto checked = std::make_shared<const RelayE2EPeer::CheckedHello>(std::move(*hello));
  auto handshake = [this, checked](std::stop_token, Outbox& outbox) { handleHandshake(*checked, outbox); };
  if (!startStream(id, std::move(handshake))) refuseSoon(id, 503);
}

void RelayUplink::startSealedRequest(const RelayFrame& frame, std::int64_t id) {
  auto body = frame.bodyBytes();
  if (!body) return refuseSoon(id, 400);
  auto opened = peer_.openRequest(*body, now());
  if (!opened) return refuseSoon(id, opened.error() == RelayE2E::Failure::unknownSession ? 421 : 400);
  auto request = std::make_shared<RelayE2EPeer::OpenedRequest>(std::move(*opened));
  auto handling = [this, request](std::stop_token stop, Outbox& outbox) { handleSealedRequest(request, outbox, stop); };
  if (!startStream(id, std::move(handling))) answerBusyUnstarted(request, id);
}

bool RelayUplink::startStream(std::int64_t id, std::function<void(std::stop_token, Outbox&)> handling) {
  auto stop = std::make_shared<std::stop_source>();
  auto link = currentLink();
  {
    std::lock_guard lock(mutex_);
    if (!admitLocked(id, HttpTask{stop})) return false;
  }
  const bool started = spawn(
      [this, handling = std::move(handling), stop, id, link](std::stop_token token) {
        Outbox outbox{*this, id, link, token};
        handling(token, outbox);
        // The id is free again before the relay learns that the stream
        // ended, so a relay that reuses it at once is not refused.
        forgetStream(id, stop);
        outbox.add(RelayFrame::end(id));
        outbox.flush();
      },
      stop);
  if (!started) forgetStream(id, stop);
  return started;
}

// A device with a session is told in its own sealed answer that the hub is
// busy, and when to ask again, as for its share; its client reads nothing
// else. It has no stream, so it waits with the answers without one.
void RelayUplink::answerBusyUnstarted(const Opened& opened, std::int64_t id) {
  std::vector<RelayFrame> frames{RelayFrame::head(id, 200, {{"content-type", "application/octet-stream"}})};
  if (auto head = opened->answer.head(503, {{"retry-after", retryAfterSeconds()}})) {
    frames.push_back(RelayFrame::chunk(id, *head));
    if (auto fin = opened->answer.fin()) frames.push_back(RelayFrame::chunk(id, *fin));
  }
  frames.push_back(RelayFrame::end(id));
  answerSessionless(RelaySessionlessAnswers::Answer::sealed(id, encodedAll(frames)));
}

void RelayUplink::forgetStream(std::int64_t id, const std::shared_ptr<std::stop_source>& stop) {
  std::lock_guard lock(mutex_);
  auto found = streams_.find(id);
  if (found == streams_.end()) return;
  const auto* task = std::get_if<HttpTask>(&found->second);
  if (task && task->stop == stop) streams_.erase(found);
}

void RelayUplink::sendStatus(int status, Outbox& outbox) { outbox.add(RelayFrame::head(outbox.id, status, {})); }

void RelayUplink::handleHandshake(const RelayE2EPeer::CheckedHello& hello, Outbox& outbox) {
  auto reply = peer_.completeHandshake(hello, now());
  if (!reply) return sendStatus(401, outbox);
  outbox.add(RelayFrame::head(outbox.id, 200, {{"content-type", "application/json"}}));
  outbox.add(RelayFrame::chunk(outbox.id, *reply));
}

void RelayUplink::handleSealedRequest(const Opened& opened, Outbox& outbox, std::stop_token stop) {
  // The relay learns at once that the request was taken.
  outbox.send(RelayFrame::head(outbox.id, 200, {{"content-type", "application/octet-stream"}}));
  markSeen(*opened->session);
  Sealer sealer{opened->answer, outbox};
  const auto place = deviceShare_.take(opened->session->deviceId);
  if (!place) return answerBusy(sealer);
  // A path that could rewrite the local request line is refused, not replayed.
  if (!isRelayablePath(opened->path)) {
    if (sealer.head(400, {})) sealer.fin();
    return;
  }
  std::string url = localBase_ + opened->path;
  if (!boost::urls::parse_uri(url)) {
    if (sealer.head(500, {})) sealer.fin();
    return;
  }
  HttpClientRequest request{opened->method, url, {}, std::nullopt};
  auto headers = relayableHeaders(opened->headers);
  for (const auto& [name, value] : headers) request.headers.push_back({name, value});
  if (!opened->body.empty()) request.body = textOf(opened->body);

  answer(request, opened->session->deviceId, sealer, stop);
}

void RelayUplink::handleOpen(const RelayFrame& frame, std::int64_t id) {
  if (frame.path != Path::e2eControl) return answerClosed(id, Answer::close(id));
  std::lock_guard lock(mutex_);
  toldClosed_.remove(id);
  if (idInUseLocked(id)) {
    if (sessionless_) sessionless_->offer(Answer::close(id));
    return;
  }
  if (pendingOpens_.size() >= maxPendingOpens) {
    if (auto gaveWay = pendingOpens_.removeOldest()) answerClosedLocked(*gaveWay, Answer::close(*gaveWay));
  }
  // An open the relay never hears of as opened is not kept either; its
  // establish frame, if it comes, is closed.
  if (sessionless_ && sessionless_->offer(Answer::opened(id))) {
    pendingOpens_.add(id, timing_.steadyNow() + timing_.establishTimeout);
  }
}

std::chrono::steady_clock::duration RelayUplink::closeOverdueOpens() {
  // A channel opened later is due no sooner than one whole time-out away.
  const auto now = timing_.steadyNow();
  std::lock_guard lock(mutex_);
  for (auto id : pendingOpens_.removeOverdue(now)) answerClosedLocked(id, Answer::close(id));
  return pendingOpens_.nextDeadline().value_or(now + timing_.establishTimeout) - now;
}

void RelayUplink::answerClosed(std::int64_t id, Answer answer) {
  std::lock_guard lock(mutex_);
  answerClosedLocked(id, std::move(answer));
}

void RelayUplink::answerClosedLocked(std::int64_t id, Answer answer) {
  // A close that was dropped told the relay nothing: what comes for the id
  // is answered with a close of its own.
  if (sessionless_ && sessionless_->offer(std::move(answer))) toldClosed_.add(id);
}

void RelayUplink::closePending(std::int64_t id, Answer answer) {
  std::lock_guard lock(mutex_);
  if (pendingOpens_.remove(id)) answerClosedLocked(id, std::move(answer));
}

void RelayUplink::startControlBridge(const RelayFrame& frame, std::int64_t id) {
  auto body = frame.bodyBytes();
  auto established = body ? peer_.openControlEstablish(*body, now())
                          : Expected<RelayE2EPeer::ControlChannel, RelayE2E::Failure>(RelayE2E::Failure::badFrame);
  if (!established) return closePending(id, Answer::close(id));
  // A control channel counts in its device's share, and a device has few,
  // established at a bounded rate.
  const auto& device = established->session->deviceId;
  auto controlPlace = controlShare_.take(device);
  auto place = controlPlace ? deviceShare_.take(device) : std::nullopt;
  std::optional<Refusal> refusal;
  if (!place) {
    refusal = Refusal::cap;
  } else if (!controlRate_.tryTake(device)) {
    refusal = Refusal::rate;
  }
  if (refusal) return closePending(id, controlRefusal(id, established->outbound, *refusal));
  auto bridge = std::make_shared<E2EControl>(std::move(*established), currentLink(),
                                             E2EControl::Places{std::move(*place), std::move(*controlPlace)});
  std::shared_ptr<RelaySessionlessAnswers> sessionless;
  {
    std::lock_guard lock(mutex_);
    // From the pending pool to a stream's place, when one is free.
    if (!pendingOpens_.remove(id)) return;
    if (!admitLocked(id, bridge)) {
      answerClosedLocked(id, controlRefusal(id, bridge->outbound, Refusal::busy));
      return;
    }
    sessionless = sessionless_;
  }
  if (!sessionless) return;
  // The local connection is made on the worker: the reader only hands on.
  auto work = [this, id, bridge, sessionless, answered = sessionless->queued()](std::stop_token stop) {
    markSeen(*bridge->session);
    // Nothing of the channel, its close included, reaches the relay ahead
    // of its "opened". Only the link's end cuts this wait short.
    if (!sessionless->waitWritten(answered, {})) return bridge->disconnect();
    WebSocketOptions options;
    options.tls = localTLS_;
    if (!stop.stop_requested() && bridge->connect(localWSBase_ + std::string(Path::control), std::move(options))) {
      pumpLocalControl(id, bridge, stop);
    }
    endChannel(id, bridge);
    bridge->disconnect();
  };
  if (spawn(std::move(work), bridge->reader)) return;
  std::lock_guard lock(mutex_);
  if (leaveTableLocked(id, bridge)) answerClosedLocked(id, controlRefusal(id, bridge->outbound, Refusal::busy));
}

// The device's control client reads a first frame that opens, names no
// challenge, and ends the channel: it keeps its end-to-end session, as it
// would not for a bare close, and opens again later.
RelaySessionlessAnswers::Answer RelayUplink::controlRefusal(std::int64_t id, RelayE2EOutbound& outbound,
                                                            Refusal reason) {
  std::vector<RelayFrame> answer;
  const auto refused = encodeJSON(RelayControlRefusal{.reason = reason});
  if (auto sealed = refused ? outbound.seal(RelayE2E::FrameType::wsframe, bytesOf(*refused)) : std::nullopt) {
    answer.push_back(RelayFrame::frame(id, sealed->encoded()));
  }
  answer.push_back(RelayFrame::close(id));
  return Answer::sealed(id, encodedAll(answer));
}

void RelayUplink::forwardControlFrame(const RelayFrame& frame, const std::shared_ptr<E2EControl>& bridge) {
  auto body = frame.bodyBytes();
  if (!body) return closeStream(bridge);
  auto opened = bridge->inbound.open(*body, {RelayE2E::FrameType::wsframe});
  if (!opened || !bridge->deliver(repairedUTF8(textOf(opened->plaintext)))) closeStream(bridge);
}

void RelayUplink::pumpLocalControl(std::int64_t id, const std::shared_ptr<E2EControl>& bridge, std::stop_token stop) {
  const auto socket = bridge->connection();
  while (socket && !stop.stop_requested()) {
    auto message = socket->receive();
    if (!message) return closeStream(bridge);
    auto sealed = bridge->outbound.seal(RelayE2E::FrameType::wsframe, bytesOf(message->data));
    if (!sealed) return closeStream(bridge);
    sendFrame(bridge->link, RelayFrame::frame(id, sealed->encoded()));
  }
}

bool RelayUplink::leaveTableLocked(std::int64_t id, const std::shared_ptr<E2EControl>& bridge) {
  auto found = streams_.find(id);
  if (found == streams_.end()) return false;
  auto* current = std::get_if<std::shared_ptr<E2EControl>>(&found->second);
  if (!current || *current != bridge) return false;
  streams_.erase(found);
  return true;
}

void RelayUplink::closeStream(const std::shared_ptr<E2EControl>& bridge) {
  // Its id stays taken until the worker tells the relay (endChannel): what
  // the device sent meanwhile is let go, not answered with a close of its own.
  bridge->stop();
}

void RelayUplink::endChannel(std::int64_t id, const std::shared_ptr<E2EControl>& bridge) {
  std::lock_guard lock(mutex_);
  // Out of the table already: the relay closed it, or the link ended.
  if (!leaveTableLocked(id, bridge) || !bridge->link) return;
  // Queued on the link in the step that frees the id: a relay that reuses
  // the id once it reads the close finds it free, and what crossed the close
  // is let go.
  if (auto text = RelayFrame::close(id).encode()) bridge->link->post({false, std::move(*text)});
  toldClosed_.add(id);
}

}  // namespace dovel
