#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "DovelKit/Net/HttpHeader.hpp"
#include "DovelServer/Http/Streaming.hpp"

namespace dovel {

// Every route that reads a body takes at most this many bytes (1 MiB).
inline constexpr std::size_t kRequestBodyLimit = 1'048'576;
// A route that anyone may call (its gate is openGate) takes at most this
// many (4 KiB): a peer without a credential holds no more than that.
inline constexpr std::size_t kOpenRouteBodyLimit = 4 * 1024;

// A request as route handlers see it: plain data, no network types.
struct HttpRequest {
  std::string method;  // "GET", "POST", ...
  std::string target;  // as sent: path and query, still percent-encoded
  std::string path;    // the target's path, still percent-encoded
  std::vector<HttpHeader> headers;
  std::vector<std::pair<std::string, std::string>> pathParams;  // percent-decoded
  std::vector<std::pair<std::string, std::string>> queryItems;  // percent-decoded, in order
  std::string body;                                             // empty for routes that read no body
  std::string remoteAddress;                                    // the peer's IP address as text; empty when unknown

  // The header's value, matched without regard to case; several headers of
  // one name give their values joined with ", ". Nothing when absent.
  [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
  // The decoded value of a `:name` path segment, or nothing.
  [[nodiscard]] std::optional<std::string> pathParam(std::string_view name) const;
  // The first query item of that name, decoded, or nothing.
  [[nodiscard]] std::optional<std::string> queryItem(std::string_view name) const;
};

// An answer as route handlers build it. The kernel writes the status line
// with the standard reason phrase and sets Content-Length from the body.
struct HttpResponse {
  int statusCode = 200;
  std::vector<HttpHeader> headers;
  std::string body;
  // Bytes shared with their owner (a stored document), sent in place of
  // `body` without a copy; null for an answer that owns its body.
  SharedText sharedBody;
  bool closeConnection = false;  // close once written, whatever the client asked
  // Set for a body streamed over time; status and headers still apply.
  std::shared_ptr<ResponseStream> stream;
  // Set for an answer that comes later; the rest of this one is unused.
  std::shared_ptr<DeferredResponse> deferred;

  // The bare answer: status, empty body, Content-Length 0, no Content-Type.
  static HttpResponse status(int code);
  static HttpResponse bytes(std::string contentType, std::string body);
  // `code` with one line of plain text for people (why a request was
  // refused, what went wrong), its control characters and bytes that are
  // not UTF-8 escaped so that it stays one line: the shape of every error
  // body the hub writes.
  static HttpResponse text(int code, std::string_view line);
  // An answer sending `body` where it lies, kept alive until it is written.
  static HttpResponse sharedBytes(std::string contentType, SharedText body);
  static HttpResponse json(std::string body);
  static HttpResponse streamed(int code, std::vector<HttpHeader> headers, ResponseStream stream);
  static HttpResponse later(std::shared_ptr<DeferredResponse> deferred);

  [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
  // What goes out as the body: the shared bytes when set, else `body`.
  [[nodiscard]] std::string_view bodyBytes() const;
};

// The standard reason phrase (RFC 9110) of a status; "Unknown" otherwise.
std::string_view reasonPhrase(int status);

// ASCII case-insensitive comparison, as header names are compared.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace dovel
