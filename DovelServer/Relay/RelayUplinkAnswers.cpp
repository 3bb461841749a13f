// Replaying an opened request against the hub's own listener, and sending
// its answer on as it comes: whole, paced or an event at a time.
#include <algorithm>
#include <deque>
#include <optional>
#include <utility>

#include "DovelKit/Net/HttpTransport.hpp"
#include "DovelKit/Protocol/DovelProtocol.hpp"
#include "DovelServer/Http/HttpTypes.hpp"
#include "DovelServer/Relay/RelayUplink.hpp"
#include "DovelServer/Relay/RelayUplinkOutbox.hpp"
#include "DovelServer/Relay/RelayedLines.hpp"

namespace dovel {

namespace {

const HttpHeader* findHeader(const std::vector<HttpHeader>& headers, std::string_view name) {
  for (const auto& header : headers) {
    if (equalsIgnoringCase(header.name, name)) return &header;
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
  return equalsIgnoringCase(media, "text/event-stream");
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

// One local answer as it comes, sent on as its head says. An event
// stream (by its Content-Type) is sent an event at a time as each ends,
// its lines bounded and the line it reads held under the budget's bytes;
// it gives its read back at its head, since it is never whole. Any other
// answer is read ahead of the link as far as the budget's bytes allow, in
// pieces of the size it is sent in: one read whole is sent whole, so that
// a local failure is still a clean 502. Past the bytes the answer is paced:
// it sends what it holds and reads on only as the link takes it. While as
// many are paced as the budget allows, it waits its turn, and only when
// nothing in the budget moved for the uplink's patience (no piece left
// the link, no answer ended) does it let its local answer go and tell the
// device that the hub is busy, before anything of the answer has gone out.
// The listener gives an answer a bounded time to be read, which a wait
// behind the paced ones could outlast: an answer that may be asked for
// again (GET, HEAD) lets its local answer go while it waits, and is asked
// for again once paced.
struct RelayUplink::LocalAnswer : ResponseSink {
  LocalAnswer(RelayUplink& uplink, std::optional<RelayAnswerBudget::Grant> reading,
              std::optional<RelayAnswerBudget::Grant> paced, bool mayAskAgain, Sealer& sealer, std::stop_token stop)
      : budget(uplink.answerBudget_),
        patience(uplink.timing_.answerPatience),
        readBy(std::chrono::steady_clock::now() + uplink.timing_.wholeReadTimeout),
        reading(std::move(reading)),
        paced(std::move(paced)),
        mayAskAgain(mayAskAgain),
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
      if (mayAskAgain) {
        paced = budget.tryPace();
        waitsForPace = !paced;
      } else {
        paced = budget.pace(stop, patience);
        busy = !paced && !stop.stop_requested();
      }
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
  const bool mayAskAgain;
  bool waitsForPace = false;  // it let its local answer go to wait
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
  const bool mayAskAgain = request.method == "GET" || request.method == "HEAD";
  LocalAnswer first(*this, std::move(reading), std::nullopt, mayAskAgain, sealer, stop);
  const bool read = static_cast<bool>(localSession_->stream(request, first, stop));
  first.reading.reset();
  if (!first.waitsForPace) return sendOn(first, read);
  // Nothing of it went out: it is asked for again once paced, and read as
  // the link takes it.
  first.pieces.clear();
  auto paced = answerBudget_.pace(stop, timing_.answerPatience);
  if (!paced) {
    if (!stop.stop_requested()) answerBusy(sealer);
    return;
  }
  LocalAnswer again(*this, std::nullopt, std::move(paced), false, sealer, stop);
  sendOn(again, static_cast<bool>(localSession_->stream(request, again, stop)));
}

void RelayUplink::sendOn(LocalAnswer& local, bool read) {
  if (local.busy) {
    local.pieces.clear();
    return answerBusy(local.sealer);
  }
  // A failure once the head is out (local, or the relay's cancel) ends the
  // answer without its fin, so the device tells it from the stream's own end.
  if (!read) return local.sealer.failure();
  if (local.lines ? !local.finishLines() : !local.sendHeld()) return;
  local.sealer.fin();
}

// Before anything of the answer went out: the device may ask again soon.
void RelayUplink::answerBusy(Sealer& sealer) {
  if (sealer.head(503, {{"retry-after", retryAfterSeconds()}})) sealer.fin();
}

std::string RelayUplink::retryAfterSeconds() const {
  const auto wait = std::chrono::ceil<std::chrono::seconds>(timing_.answerPatience).count();
  return std::to_string(std::max<std::int64_t>(wait, 1));
}

}  // namespace dovel
