// The work the uplink does for each stream the relay opens: handshakes,
// sealed requests replayed against the hub's own listener, and the
// encrypted control bridge.
#include <algorithm>
#include <atomic>
#include <deque>
#include <optional>
#include <utility>

#include <boost/url/parse.hpp>

#include "DovelKit/Net/HttpTransport.hpp"
#include "DovelKit/Net/PinnedCertDelegate.hpp"
#include "DovelKit/Net/WebSocketTransport.hpp"
#include "DovelKit/Protocol/DovelProtocol.hpp"
#include "DovelKit/Text/UTF8Text.hpp"
#include "DovelServer/Relay/RelayUplink.hpp"
#include "DovelServer/Relay/RelayedLines.hpp"
#include "DovelServer/Relay/RelayedRequestCheck.hpp"

namespace dovel {

namespace Path = DovelProtocol::Path;

namespace {

bool sameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

const HttpHeader* findHeader(const std::vector<HttpHeader>& headers, std::string_view name) {
  for (const auto& header : headers) {
    if (sameLetters(header.name, name)) return &header;
  }
  return nullptr;
}

// Whether the answer is an event stream, by its media type, parameters aside.
bool isEventStream(const std::vector<HttpHeader>& headers) {
  const auto* type = findHeader(headers, "Content-Type");
  if (!type) return false;
  std::string_view media(type->value);
  media = media.substr(0, media.find(';'));
  while (!media.empty() && (media.back() == ' ' || media.back() == '\t')) media.remove_suffix(1);
  while (!media.empty() && (media.front() == ' ' || media.front() == '\t')) media.remove_prefix(1);
  return sameLetters(media, "text/event-stream");
}

RelayE2E::Headers passedOnHeaders(const std::vector<HttpHeader>& headers) {
  RelayE2E::Headers kept;
  auto find = [&](std::string_view name) { return findHeader(headers, name); };
  if (const auto* type = find("Content-Type")) kept["content-type"] = type->value;
  if (const auto* cache = find("Cache-Control")) kept["cache-control"] = cache->value;
  // What a records answer leaves out, which a device must not take for the whole.
  if (const auto* cut = find(DovelProtocol::Header::recordsCut)) kept["x-dovel-records-cut"] = cut->value;
  if (const auto* more = find(DovelProtocol::Header::recordsMore)) kept["x-dovel-records-more"] = more->value;
  return kept;
}

}  // namespace

struct RelayUplink::E2EControl {
  E2EControl(RelayE2EPeer::ControlChannel channel, std::shared_ptr<WebSocketConnection> socket, Link link)
      : socket(std::move(socket)),
        link(std::move(link)),
        outbound(std::move(channel.outbound)),
        inbound(std::move(channel.inbound)) {}

  const std::shared_ptr<WebSocketConnection> socket;
  const Link link;            // the relay connection the channel came on
  RelayE2EOutbound outbound;  // sealed with by the reader only
  RelayE2EInbound inbound;    // opened with by dispatched frames only
  std::shared_ptr<std::stop_source> reader = std::make_shared<std::stop_source>();
};

// One request stream's frames, on the link it came on. What is added waits
// for the next flush, which writes it as one batch and waits until the link
// has taken it: a short answer leaves in one write at once, a large one a
// piece at a time, each piece in its turn among the streams' pieces and its
// grant given back once it is written. Once a flush failed (the link is
// gone), nothing more is sent.
struct RelayUplink::Outbox {
  RelayUplink& uplink;
  const std::int64_t id;
  const Link link;
  const std::stop_token stop;
  std::vector<std::string> texts;
  std::size_t bytes = 0;
  std::vector<RelayAnswerBudget::Grant> grants;
  bool failed = false;

  bool add(RelayFrame frame, std::optional<RelayAnswerBudget::Grant> grant = std::nullopt) {
    if (failed) return false;
    auto text = frame.encode();
    frame = {};  // only the text waits for the link
    if (!text) return false;
    bytes += text->size();
    texts.push_back(std::move(*text));
    if (grant) grants.push_back(std::move(*grant));
    return bytes < answerPieceBytes || flush();
  }
  bool flush() {
    if (failed) return false;
    if (texts.empty()) return true;
    std::optional<RelayAnswerBudget::Grant> turn;
    if (bytes >= answerPieceBytes) {
      turn = uplink.answerBudget_.takeLinkTurn(stop);
      // Stopped while it waited: the piece is let go, the stream's end
      // still goes out.
      if (!turn) return clear(), false;
    }
    failed = !uplink.sendFrames(link, std::move(texts));
    clear();
    return !failed;
  }
  void clear() {
    texts.clear();
    bytes = 0;
    grants.clear();
  }
  bool send(RelayFrame frame) { return add(std::move(frame)) && flush(); }
};

// Adds the frames of one opened request's answer to its outbox, each as a
// chunk; false once one was refused by the answer or not written (the link
// is gone).
struct RelayUplink::Sealer {
  RelayE2EAnswer& answer;
  Outbox& outbox;

  bool head(int status, const RelayE2E::Headers& headers) { return add(answer.head(status, headers)); }
  // Each copy of the piece (plain, sealed, base64, JSON) is let go once the
  // next is made, so that one piece costs about its size at a time; its
  // grant is held until the link has taken it.
  bool chunk(Bytes body, std::optional<RelayAnswerBudget::Grant> grant = std::nullopt) {
    auto sealed = answer.chunk(body);
    body = Bytes();
    return add(std::move(sealed), std::move(grant));
  }
  bool fin() { return add(answer.fin()); }
  void failure() {
    for (auto& sealed : answer.failure()) {
      if (!add(std::move(sealed))) return;
    }
  }
  bool flush() { return outbox.flush(); }
  bool add(std::optional<Bytes> sealed, std::optional<RelayAnswerBudget::Grant> grant = std::nullopt) {
    if (!sealed) return false;
    auto frame = RelayFrame::chunk(outbox.id, *sealed);
    sealed.reset();
    return outbox.add(std::move(frame), std::move(grant));
  }
};

void RelayUplink::stopStream(const Stream& stream) {
  if (const auto* task = std::get_if<HttpTask>(&stream)) {
    task->stop->request_stop();
  } else if (const auto* bridge = std::get_if<std::shared_ptr<E2EControl>>(&stream)) {
    (*bridge)->reader->request_stop();
    (*bridge)->socket->interrupt();
  }
}

void RelayUplink::startRequest(const RelayFrame& frame, std::int64_t id) {
  auto stop = std::make_shared<std::stop_source>();
  auto link = currentLink();
  std::function<void(std::stop_token, Outbox&)> handling;
  if (frame.path == Path::e2eHandshake) {
    handling = [this, frame](std::stop_token, Outbox& outbox) { handleHandshake(frame, outbox); };
  } else if (frame.path == Path::e2e) {
    handling = [this, frame](std::stop_token stop, Outbox& outbox) { handleSealedRequest(frame, outbox, stop); };
  } else {
    handling = [this](std::stop_token, Outbox& outbox) { sendStatus(426, outbox); };
  }
  bool admitted = false;
  bool inUse = false;
  {
    std::lock_guard lock(mutex_);
    inUse = streams_.contains(id);
    admitted = admitLocked(id, HttpTask{stop});
  }
  if (inUse) return refuseRequest(id);
  if (!admitted) return refuseSealedRequest(frame, id);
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
  if (!started) {
    forgetStream(id, stop);
    refuseSealedRequest(frame, id);
  }
}

// An id in use, or a request no session opens: the relay is told to try
// again later.
void RelayUplink::refuseRequest(std::int64_t id) {
  sendSoon(RelayFrame::head(id, 503, {{"retry-after", retryAfterSeconds()}}));
  sendSoon(RelayFrame::end(id));
}

// Too many streams at once: a device with a session is told in its own
// sealed answer that the hub is busy, and when to ask again, as for its
// share; its client reads nothing else.
void RelayUplink::refuseSealedRequest(const RelayFrame& frame, std::int64_t id) {
  auto body = frame.bodyBytes();
  if (frame.path != Path::e2e || !body) return refuseRequest(id);
  auto opened = peer_.openRequest(*body, now());
  if (!opened) return refuseRequest(id);
  sendSoon(RelayFrame::head(id, 200, {{"content-type", "application/octet-stream"}}));
  if (auto head = opened->answer.head(503, {{"retry-after", retryAfterSeconds()}})) {
    sendSoon(RelayFrame::chunk(id, *head));
    if (auto fin = opened->answer.fin()) sendSoon(RelayFrame::chunk(id, *fin));
  }
  sendSoon(RelayFrame::end(id));
}

void RelayUplink::forgetStream(std::int64_t id, const std::shared_ptr<std::stop_source>& stop) {
  std::lock_guard lock(mutex_);
  auto found = streams_.find(id);
  if (found == streams_.end()) return;
  const auto* task = std::get_if<HttpTask>(&found->second);
  if (task && task->stop == stop) streams_.erase(found);
}

void RelayUplink::sendStatus(int status, Outbox& outbox) { outbox.add(RelayFrame::head(outbox.id, status, {})); }

void RelayUplink::handleHandshake(const RelayFrame& frame, Outbox& outbox) {
  auto body = frame.bodyBytes();
  if (!body || !RelayE2EPeer::deviceId(*body)) return sendStatus(400, outbox);
  auto reply = peer_.completeHandshake(*body, now());
  if (!reply) return sendStatus(401, outbox);
  outbox.add(RelayFrame::head(outbox.id, 200, {{"content-type", "application/json"}}));
  outbox.add(RelayFrame::chunk(outbox.id, *reply));
}

void RelayUplink::handleSealedRequest(const RelayFrame& frame, Outbox& outbox, std::stop_token stop) {
  auto body = frame.bodyBytes();
  if (!body) return sendStatus(400, outbox);
  auto opened = peer_.openRequest(*body, now());
  if (!opened) return sendStatus(opened.error() == RelayE2E::Failure::unknownSession ? 421 : 400, outbox);

  // The relay learns at once that the request was taken.
  outbox.send(RelayFrame::head(outbox.id, 200, {{"content-type", "application/octet-stream"}}));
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

// One local answer as it comes, sent on as its head says. An event
// stream (by its Content-Type) is sent an event at a time as each ends,
// its lines bounded and the line it reads held under the budget's bytes;
// it gives its read back at its head, since it is never whole. Any other
// answer is read ahead of the link as far as the budget's bytes allow, in
// pieces of the size it is sent in: one read whole is sent whole, so that
// a local failure is still a clean 502. Past the bytes the answer is paced:
// it sends what it holds and reads on only as the link takes it. While as
// many are paced as the budget allows, it waits its turn, and only when no
// paced answer ended for the uplink's patience does it let its local
// answer go and tell the device that the hub is busy, before anything of
// the answer has gone out.
struct RelayUplink::LocalAnswer : ResponseSink {
  LocalAnswer(RelayUplink& uplink, RelayAnswerBudget::Grant reading, Sealer& sealer, std::stop_token stop)
      : budget(uplink.answerBudget_),
        patience(uplink.timing_.answerPatience),
        readBy(std::chrono::steady_clock::now() + uplink.timing_.wholeReadTimeout),
        reading(std::move(reading)),
        sealer(sealer),
        stop(std::move(stop)) {}

  bool head(int code, const std::vector<HttpHeader>& headers) override {
    status = code;
    kept = passedOnHeaders(headers);
    if (!isEventStream(headers)) return inTime();
    lines.emplace(maxEventLineBytes);
    reading.reset();
    headSent = true;
    return sealer.head(status, kept) && sealer.flush();
  }
  bool chunk(std::string_view bytes) override {
    if (lines) return forward(bytes);
    if (!inTime()) return false;
    while (!bytes.empty()) {
      if ((pieces.empty() || pieces.back().bytes.size() == answerPieceBytes) && !startPiece()) return false;
      auto& piece = pieces.back().bytes;
      const auto taken = std::min(answerPieceBytes - piece.size(), bytes.size());
      piece.insert(piece.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(taken));
      bytes.remove_prefix(taken);
    }
    return true;
  }
  // The last line of an event stream, when it had no terminator.
  bool finishLines() {
    return lines->finish([this](const auto& line) { return sendEvent(line); }) == RelayedLines::Fed::ok;
  }

  // Read ahead of the link only within the total time of a read.
  bool inTime() const { return !reading || std::chrono::steady_clock::now() <= readBy; }
  bool startPiece() {
    // A read holds its answer's first piece itself, so that a short answer
    // never waits behind the paced ones for bytes.
    if (std::exchange(firstUnderRead, false) && reading) {
      pieces.push_back({Bytes(), std::nullopt});
      return true;
    }
    auto grant = budget.tryTakeBytes(answerPieceBytes);
    if (!grant && !paced) {
      // Waiting for bytes it holds back from the link could wait forever:
      // an answer waits for a place among the paced, which end as the
      // link takes them.
      paced = budget.pace(stop, patience);
      busy = !paced && !stop.stop_requested();
      if (!paced) return false;
      reading.reset();  // the paced answers' own bound covers it now
    }
    if (!grant) {
      if (!sendHeld()) return false;
      grant = budget.takeBytes(answerPieceBytes, stop);
      if (!grant) return false;
    }
    pieces.push_back({Bytes(), std::move(*grant)});
    return true;
  }
  // The head, once, and every piece held.
  bool sendHeld() {
    if (!headSent && !sealer.head(status, kept)) return false;
    headSent = true;
    while (!pieces.empty()) {
      if (stop.stop_requested()) return false;
      auto piece = std::move(pieces.front());
      pieces.pop_front();
      if (!sealer.chunk(std::move(piece.bytes), std::move(piece.grant))) return false;
    }
    return true;
  }

  // The bytes of the line being read, and of the events they end, are
  // granted before they are taken in.
  bool forward(std::string_view bytes) {
    const auto needed = lines->pendingBytes() + bytes.size();
    while (granted < std::min(needed, budget.limits().bytes)) {
      const auto amount = std::min(std::max(needed - granted, answerPieceBytes), budget.limits().bytes - granted);
      auto grant = budget.takeBytes(amount, stop, patience);
      if (!grant) return false;
      granted += amount;
      lineGrants.push_back(std::move(*grant));
    }
    const bool fed = lines->feed(bytes, [this](const auto& line) { return sendEvent(line); }) == RelayedLines::Fed::ok;
    if (lines->pendingBytes() == 0) {
      lineGrants.clear();
      granted = 0;
    }
    return fed;
  }
  // Each event leaves as soon as it is complete.
  bool sendEvent(const std::string& line) { return sealer.chunk(bytesOf(line + "\n\n")) && sealer.flush(); }

  struct Piece {
    Bytes bytes;
    std::optional<RelayAnswerBudget::Grant> grant;  // none for the first, under the read
  };
  RelayAnswerBudget& budget;
  const std::chrono::milliseconds patience;
  const std::chrono::steady_clock::time_point readBy;
  std::optional<RelayAnswerBudget::Grant> reading;
  bool firstUnderRead = true;
  std::optional<RelayAnswerBudget::Grant> paced;
  Sealer& sealer;
  std::stop_token stop;
  int status = 0;
  RelayE2E::Headers kept;
  bool headSent = false;
  bool busy = false;
  std::deque<Piece> pieces;
  std::optional<RelayedLines> lines;  // an event stream's
  std::vector<RelayAnswerBudget::Grant> lineGrants;
  std::size_t granted = 0;  // by lineGrants
};

void RelayUplink::answer(const HttpClientRequest& request, const std::string& device, Sealer& sealer,
                         std::stop_token stop) {
  // The listener makes an answer whole as soon as it is asked, so the read
  // is granted before the local request is made.
  auto reading = answerBudget_.startRead(device, stop, timing_.answerPatience);
  if (!reading) {
    if (!stop.stop_requested()) answerBusy(sealer);
    return;
  }
  LocalAnswer local(*this, std::move(*reading), sealer, stop);
  reading.reset();
  const bool read = static_cast<bool>(localSession_->stream(request, local, stop));
  local.reading.reset();
  if (local.busy) {
    local.pieces.clear();
    return answerBusy(sealer);
  }
  // A failure once the head is out (local, or the relay's cancel) ends the
  // answer without its fin, so the device tells it from the stream's own end.
  if (!read) return sealer.failure();
  if (local.lines ? !local.finishLines() : !local.sendHeld()) return;
  sealer.fin();
}

// Before anything of the answer went out: the device may ask again soon.
void RelayUplink::answerBusy(Sealer& sealer) {
  if (sealer.head(503, {{"retry-after", retryAfterSeconds()}})) sealer.fin();
}

std::string RelayUplink::retryAfterSeconds() const {
  const auto wait = std::chrono::ceil<std::chrono::seconds>(timing_.answerPatience).count();
  return std::to_string(std::max<std::int64_t>(wait, 1));
}

void RelayUplink::handleOpen(const RelayFrame& frame, std::int64_t id) {
  if (frame.path != Path::e2eControl) return sendSoon(RelayFrame::close(id));
  bool admitted = false;
  {
    std::lock_guard lock(mutex_);
    admitted = admitLocked(id, E2EControlPending{std::chrono::steady_clock::now() + timing_.establishTimeout});
  }
  sendSoon(admitted ? RelayFrame::opened(id) : RelayFrame::close(id));
}

std::chrono::steady_clock::duration RelayUplink::closeOverdueOpens() {
  // A channel opened later is due no sooner than one whole time-out away.
  const auto now = std::chrono::steady_clock::now();
  auto next = now + timing_.establishTimeout;
  std::vector<std::int64_t> overdue;
  {
    std::lock_guard lock(mutex_);
    for (auto entry = streams_.begin(); entry != streams_.end();) {
      const auto* pending = std::get_if<E2EControlPending>(&entry->second);
      if (pending && pending->deadline <= now) {
        overdue.push_back(entry->first);
        entry = streams_.erase(entry);
        continue;
      }
      if (pending) next = std::min(next, pending->deadline);
      ++entry;
    }
  }
  for (auto id : overdue) sendSoon(RelayFrame::close(id));
  return next - now;
}

void RelayUplink::startControlBridge(const RelayFrame& frame, std::int64_t id) {
  auto refuse = [&] {
    {
      std::lock_guard lock(mutex_);
      streams_.erase(id);
    }
    sendSoon(RelayFrame::close(id));
  };
  auto body = frame.bodyBytes();
  if (!body) return refuse();
  auto established = peer_.openControlEstablish(*body, now());
  if (!established) return refuse();
  std::string url = localWSBase_ + std::string(Path::control);
  if (!boost::urls::parse_uri(url)) return refuse();

  WebSocketOptions options;
  options.pinning = PinnedCertDelegate(hubFingerprint_);
  auto bridge = std::make_shared<E2EControl>(std::move(*established),
                                             WebSocketConnection::start(url, std::move(options)), currentLink());
  bool stillPending = false;
  {
    std::lock_guard lock(mutex_);
    // The establish deadline may have closed the channel while it was read:
    // the relay has had its close then, and no bridge may outlive it.
    auto found = streams_.find(id);
    stillPending = found != streams_.end() && std::holds_alternative<E2EControlPending>(found->second);
    if (stillPending) found->second = bridge;
  }
  if (!stillPending) {
    bridge->socket->interrupt();
    return;
  }
  if (!spawn([this, id, bridge](std::stop_token stop) { pumpLocalControl(id, bridge, stop); }, bridge->reader)) {
    closeStream(id, bridge);
  }
}

void RelayUplink::forwardControlFrame(const RelayFrame& frame, std::int64_t id, E2EControl& bridge) {
  auto body = frame.bodyBytes();
  if (!body) return sendSoon(RelayFrame::close(id));
  auto opened = bridge.inbound.open(*body, {RelayE2E::FrameType::wsframe});
  if (!opened) return sendSoon(RelayFrame::close(id));
  bridge.socket->post({false, repairedUTF8(textOf(opened->plaintext))});
}

void RelayUplink::pumpLocalControl(std::int64_t id, const std::shared_ptr<E2EControl>& bridge, std::stop_token stop) {
  while (!stop.stop_requested()) {
    auto message = bridge->socket->receive();
    if (!message) return closeStream(id, bridge);
    auto sealed = bridge->outbound.seal(RelayE2E::FrameType::wsframe, bytesOf(message->data));
    if (!sealed) return closeStream(id, bridge);
    sendFrame(bridge->link, RelayFrame::frame(id, sealed->encoded()));
  }
}

void RelayUplink::closeStream(std::int64_t id, const std::shared_ptr<E2EControl>& bridge) {
  {
    std::lock_guard lock(mutex_);
    auto found = streams_.find(id);
    if (found == streams_.end()) return;
    auto* current = std::get_if<std::shared_ptr<E2EControl>>(&found->second);
    if (!current || *current != bridge) return;
    streams_.erase(found);
  }
  bridge->reader->request_stop();
  bridge->socket->interrupt();
  sendFrame(bridge->link, RelayFrame::close(id));
}

}  // namespace dovel
