/*
 * Carries relay-session bodies as HTTP POSTs through an `HttpTransport`, passing the answer's
 * status and bytes to two callbacks as they arrive. A local `Sink` adapts those callbacks to
 * `ResponseSink`, and transport failures are mapped onto `RelayE2EError`.
 */
#include "DovelKit/Net/HttpRelayE2ETransport.hpp"

namespace dovel {

namespace {

HttpClientRequest postOf(const std::string& url, std::string_view contentType, const Bytes& body) {
  return {"POST", url, {{"Content-Type", std::string(contentType)}}, textOf(body)};
}

RelayE2EError failureOf(const TransportError& error) {
  // An answer that is not HTTP becomes `emptyBody`; every other kind becomes `transport` and keeps
  // its description.
  if (error.kind == TransportErrorKind::notHTTP) return RelayE2EError::emptyBody();
  return RelayE2EError::transport(error.description);
}

}  // namespace

TransportOptions HttpRelayE2ETransport::defaultOptions() {
  TransportOptions options;
  // Shorter than the transport's 60-second default idle time-out.
  options.idleTimeout = std::chrono::seconds(40);
  return options;
}

HttpRelayE2ETransport::HttpRelayE2ETransport(TransportOptions options) : transport_(std::move(options)) {}

Expected<std::monostate, RelayE2EError> HttpRelayE2ETransport::postStreaming(
    const std::string& url, std::string_view contentType, const Bytes& body,
    const std::function<bool(int status)>& onStatus,
    const std::function<bool(const std::uint8_t* data, std::size_t size)>& onBytes) {
  struct Sink : ResponseSink {
    Sink(const std::function<bool(int)>& onStatus, const std::function<bool(const std::uint8_t*, std::size_t)>& onBytes)
        : onStatus(onStatus), onBytes(onBytes) {}
    // The comma expression first records whether the callback refused, then returns the negation
    // to keep the transfer going.
    bool head(int status, const std::vector<HttpHeader>&) override { return stopped = !onStatus(status), !stopped; }
    bool chunk(std::string_view bytes) override {
      stopped = !onBytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
      return !stopped;
    }
    const std::function<bool(int)>& onStatus;
    const std::function<bool(const std::uint8_t*, std::size_t)>& onBytes;
    bool stopped = false;
  } sink(onStatus, onBytes);
  auto result = transport_.stream(postOf(url, contentType, body), sink);
  // A `cancelled` error caused by one of the callbacks is the caller's own stop and counts as
  // success; any other failure is mapped by `failureOf`.
  if (!result && !(sink.stopped && result.error().kind == TransportErrorKind::cancelled)) {
    return failureOf(result.error());
  }
  return std::monostate{};
}

}  // namespace dovel
