/*
 * Reads a widget's server-sent event stream and hands the data of each decoded envelope to the
 * caller's callback. stream() picks one of two paths. The direct path is a GET over a transport
 * built with the pinned-certificate trust and the idle timeout. The relay path uses the relay
 * session's openStream when a session was given. Both paths feed arriving text into a LineReader,
 * and its lines go to deliver(), which keeps only "data:" lines. A non-200 status is noted when
 * the head arrives and is reported as http before any transport error, and the reader's
 * unterminated last line is flushed only after a stream that ended without error.
 */
#include "DovelKit/Net/DataStreamClient.hpp"

#include "DovelKit/Models/DataEnvelope.hpp"
#include "DovelKit/Models/PairingPayload.hpp"
#include "DovelKit/Net/DovelClient.hpp"
#include "DovelKit/Net/PinnedCertDelegate.hpp"
#include "DovelKit/Protocol/DovelProtocol.hpp"
#include "DovelKit/Text/UTF8Text.hpp"

namespace dovel {
namespace {

// Splits arriving text into lines ending at LF, CR or CRLF, also where a
// line or a CRLF is cut between two pieces.
class LineReader {
 public:
  // Calls onLine once per line end, empty lines included, and deliver skips those. afterCR_
  // carries over between pieces, so "a\r" followed by "\nb\n" yields "a" at the CR, drops the LF,
  // then yields "b".
  template <class OnLine>
  void feed(std::string_view piece, const OnLine& onLine) {
    for (char c : piece) {
      if (afterCR_ && c == '\n') {
        afterCR_ = false;
        continue;
      }
      // This is set on every character, so a CR swallows only an LF that comes right after it.
      // "\r\r\n" therefore gives two empty lines, not three.
      afterCR_ = c == '\r';
      if (c == '\n' || c == '\r') {
        onLine(line_);
        line_.clear();
      } else {
        line_ += c;
      }
    }
  }

  // A last line without its line end.
  template <class OnLine>
  void finish(const OnLine& onLine) {
    // Call this only once no more pieces will come; an empty remainder emits nothing.
    if (!line_.empty()) onLine(line_);
    line_.clear();
  }

 private:
  // The line built so far; it survives across feed calls until a line end arrives.
  std::string line_;
  bool afterCR_ = false;
};

// One "data:" line holds one whole envelope; anything else is skipped.
void deliver(std::string_view line, const DataStreamClient::ValueHandler& onValue) {
  constexpr std::string_view prefix = "data:";
  if (!line.starts_with(prefix)) return;
  line.remove_prefix(prefix.size());
  // Spaces and tabs are trimmed at both ends, so "data:  {...} " becomes the JSON text alone, and
  // a line of only blanks is dropped. find_last_not_of cannot miss here, because a non-blank was
  // just found.
  auto first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos) return;
  line = line.substr(first, line.find_last_not_of(" \t") - first + 1);
  // The data keeps its text: numbers as written, members in order.
  auto envelope = decodeWrappedJSON<DataEnvelope>(line);
  // Text that does not decode as an envelope is dropped silently, so one bad event does not end
  // the stream.
  if (!envelope) return;
  onValue(envelope->data);
}

// Unlike DovelClient's transportOptions, this sets no maxBodyBytes; the idle timeout is the only
// limit added here.
TransportOptions streamOptions(const std::optional<std::string>& pinnedFingerprint,
                               std::chrono::milliseconds idleTimeout) {
  TransportOptions options;
  options.trust = PinnedCertDelegate(pinnedFingerprint);
  options.idleTimeout = idleTimeout;
  return options;
}

// Holds references to the callback and the stop token, so it must not outlive the stream() call
// that owns both.
class StreamSink : public ResponseSink {
 public:
  StreamSink(const DataStreamClient::ValueHandler& onValue, const std::stop_token& stop)
      : onValue_(onValue), stop_(stop) {}

  std::optional<int> refusedStatus;

  bool head(int status, const std::vector<HttpHeader>&) override {
    // Returning false refuses the body. The status is kept because stream() checks it before the
    // transport result, which may then carry an error of its own.
    if (status != 200) refusedStatus = status;
    return status == 200;
  }
  bool chunk(std::string_view bytes) override {
    reader_.feed(bytes, [this](std::string_view line) { deliver(line, onValue_); });
    // Returning false once a stop is requested ends the stream at the next chunk, and stream()
    // then treats the cancelled result as success.
    return !stop_.stop_requested();
  }
  // The sink never calls this itself; stream() calls it only after the transport returned without
  // error.
  void finish() {
    reader_.finish([this](std::string_view line) { deliver(line, onValue_); });
  }

 private:
  const DataStreamClient::ValueHandler& onValue_;
  const std::stop_token& stop_;
  LineReader reader_;
};

}  // namespace

DataStreamClient::DataStreamClient(std::string baseURL, std::optional<std::string> pinnedFingerprint,
                                   std::string sessionToken, std::shared_ptr<RelayE2ESession> relaySession,
                                   std::chrono::milliseconds idleTimeout)
    : baseURL_(std::move(baseURL)),
      transport_(std::make_shared<const HttpTransport>(streamOptions(pinnedFingerprint, idleTimeout))),
      token_(std::move(sessionToken)),
      relaySession_(std::move(relaySession)) {}

ClientResult<Done> DataStreamClient::stream(std::string_view widgetId, const ValueHandler& onValue,
                                            std::stop_token stop) const {
  auto path = DovelProtocol::Path::dataStream(widgetId);
  // The relay path builds its request from the path alone, so the base URL is neither checked nor
  // used then.
  if (relaySession_) return streamViaRelay(path, onValue, stop);

  auto address = DovelClient::url(baseURL_, path);
  if (!address) return ClientFailure(DovelClientError::invalidURL());
  HttpClientRequest request{"GET", *address, {}, std::nullopt};
  request.headers.push_back(
      {std::string(DovelProtocol::Header::authorization), std::string(DovelProtocol::Header::bearerPrefix) + token_});
  request.headers.push_back({"Accept", "text/event-stream"});

  StreamSink sink(onValue, stop);
  auto result = transport_->stream(request, sink, stop);
  if (sink.refusedStatus) return ClientFailure(DovelClientError::http(*sink.refusedStatus));
  if (!result) {
    // A cancel counts as a clean end only when this call's own stop token asked for it; any other
    // cancel is reported as an error.
    if (result.error().kind == TransportErrorKind::cancelled && stop.stop_requested()) return Done{};
    if (result.error().kind == TransportErrorKind::notHTTP) return ClientFailure(DovelClientError::emptyBody());
    return ClientFailure(result.error());
  }
  // Flushes a last data line that had no line end. Every failure above returns before this, so a
  // partial line from a broken stream is never delivered.
  sink.finish();
  return Done{};
}

ClientResult<Done> DataStreamClient::streamViaRelay(const std::string& path, const ValueHandler& onValue,
                                                    const std::stop_token& stop) const {
  // Header names are lower case, and unlike the direct path this one sends x-dovel-schema.
  RelayE2E::Headers headers{
      {"accept", "text/event-stream"},
      {"authorization", std::string(DovelProtocol::Header::bearerPrefix) + token_},
      {"x-dovel-schema", std::to_string(PairingPayload::currentSchemaVersion)},
  };
  std::optional<int> refusedStatus;
  LineReader reader;
  auto onLine = [&](std::string_view line) { deliver(line, onValue); };
  // The callback gets a head first and chunks after it, and its return value plays the role of the
  // sink's head and chunk results.
  auto result = relaySession_->openStream("GET", path, headers, [&](const RelayE2ESession::StreamEvent& event) {
    if (const auto* head = std::get_if<RelayE2E::Head>(&event)) {
      if (head->status != 200) refusedStatus = head->status;
      return head->status == 200;
    }
    // Relay chunk bytes pass through repairedUTF8 before being split into lines, which the direct
    // path does not do.
    reader.feed(repairedUTF8(textOf(std::get<RelayE2ESession::StreamChunk>(event).bytes)), onLine);
    return !stop.stop_requested();
  });
  // This is checked first, so a refused status wins over whatever error openStream returns after
  // the refusal.
  if (refusedStatus) return ClientFailure(DovelClientError::http(*refusedStatus));
  if (!result) return clientFailure(result.error());
  reader.finish(onLine);
  return Done{};
}

}  // namespace dovel
