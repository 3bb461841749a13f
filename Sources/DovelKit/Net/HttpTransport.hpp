#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "DovelKit/Base/Expected.hpp"
#include "DovelKit/Crypto/DataEncoding.hpp"
#include "DovelKit/Net/HttpHeader.hpp"
#include "DovelKit/Net/PinnedCertDelegate.hpp"
#include "DovelKit/Net/TLSClientContext.hpp"

namespace dovel {

// One outgoing request. `url` is absolute ("http://…" or "https://…") and
// already escaped; its path and query are sent exactly as written.
struct HttpClientRequest {
  std::string method;
  std::string url;
  std::vector<HttpHeader> headers;
  std::optional<std::string> body;  // absent: no body and no Content-Type
};

struct HttpClientResponse {
  int status = 0;
  std::vector<HttpHeader> headers;
  std::string body;
  // The body had not ended when it reached TransportOptions::maxBodyBytes;
  // the rest was never read.
  bool truncated = false;

  // The first header of that name (compared without regard to case).
  [[nodiscard]] std::optional<std::string_view> header(std::string_view name) const;
};

enum class TransportErrorKind {
  invalidURL,     // not an http or https URL the transport can reach
  cannotConnect,  // name resolution or TCP connect failed
  tls,            // handshake failed or the server's certificate was refused
  timedOut,       // no data for the idle time-out
  io,             // the connection broke
  notHTTP,        // what came back was not an HTTP response
  cancelled,      // the response sink stopped the transfer
};

// A failure below HTTP: the request never got a complete answer.
struct TransportError {
  TransportErrorKind kind = TransportErrorKind::io;
  std::string description;  // one line for people, e.g. "could not connect to 127.0.0.1:8444 (Connection refused)"
  // The whole request went out before the failure, so the server may have
  // carried it out.
  bool requestSent = false;
};

struct TransportOptions {
  // How an https server's certificate is judged: by its pin when the
  // delegate has one, else by the system's authorities and the host name.
  PinnedCertDelegate trust{std::nullopt};
  // TLS settings shared with other transports and connections, which then
  // judge in place of `trust`; none: the transport makes its own from
  // `trust`.
  std::shared_ptr<const TLSClientContext> tls;
  // The longest wait for any progress (connect, send, each read).
  std::chrono::milliseconds idleTimeout{std::chrono::seconds(60)};
  // The longest a whole request may take, from the lookup to the last byte;
  // none: only the idle time-out applies.
  std::optional<std::chrono::milliseconds> totalTimeout;
  // The most body bytes `send` keeps: once they are in, the connection is
  // closed and the answer comes back `truncated` (0: the status and headers
  // only). None: the whole body. `stream` hands every byte to its sink.
  std::optional<std::size_t> maxBodyBytes;
};

// Receives a streamed answer piece by piece. Returning false from either
// call stops the transfer and closes the connection.
class ResponseSink {
 public:
  virtual ~ResponseSink() = default;
  virtual bool head(int status, const std::vector<HttpHeader>& headers) = 0;
  virtual bool chunk(std::string_view bytes) = 0;
};

// HTTP/1.1 over plain TCP or TLS, one connection per request; nothing is
// cached, no cookie is kept, nothing is retried.
// Thread-safe: any number of requests may run at once from any threads;
// each runs to its end on the calling thread.
class HttpTransport {
 public:
  explicit HttpTransport(TransportOptions options = {});
  ~HttpTransport();
  HttpTransport(const HttpTransport&) = delete;
  HttpTransport& operator=(const HttpTransport&) = delete;

  // Sends the request and waits for the whole answer, or for as much of
  // its body as maxBodyBytes allows.
  [[nodiscard]] Expected<HttpClientResponse, TransportError> send(const HttpClientRequest& request) const;

  // Sends the request and hands the answer to `sink` as it arrives; returns
  // when the body has ended, the sink or `stop` has stopped it (cancelled),
  // or it failed.
  [[nodiscard]] Expected<std::monostate, TransportError> stream(const HttpClientRequest& request, ResponseSink& sink,
                                                                std::stop_token stop = {}) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace dovel
