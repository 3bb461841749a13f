/*
 * Implements the plain request and response types. Header lookups fold repeated headers into one
 * comma-joined value, while path and query lookups take the first match. Alongside the response
 * builders is DeferredResponse, a mutex-guarded handoff between a worker that resolves an answer
 * and the loop waiting for it. `begin` and `abandon` decide whether the queued work runs or is
 * dropped, and a table maps status codes to reason phrases.
 */
#include "DovelServer/Http/HttpTypes.hpp"

#include <algorithm>
#include <utility>

#include "DovelKit/Text/EscapedControls.hpp"

namespace dovel {

namespace {

// Lowers ASCII letters only, without regard to locale; every byte outside A–Z passes through
// unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

template <class Pairs>
std::optional<std::string> firstValue(const Pairs& pairs, std::string_view name) {
  for (const auto& [key, value] : pairs) {
    // Keys compare exactly, with case mattering, and the first pair wins: for ?a=1&a=2,
    // queryItem("a") gives "1".
    if (key == name) return value;
  }
  return std::nullopt;
}

std::optional<std::string> combinedHeader(const std::vector<HttpHeader>& headers, std::string_view name) {
  std::optional<std::string> result;
  for (const auto& header : headers) {
    if (!equalsIgnoringCase(header.name, name)) continue;
    // Headers of one name join in arrival order: "Accept: a" followed by "Accept: b" yields "a,
    // b".
    if (result) {
      *result += ", ";
      *result += header.value;
    } else {
      result = header.value;
    }
  }
  return result;
}

}  // namespace

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  // The sizes are compared first, so std::equal never reads past the end of b.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

std::optional<std::string> HttpRequest::header(std::string_view name) const { return combinedHeader(headers, name); }

std::optional<std::string> HttpRequest::pathParam(std::string_view name) const { return firstValue(pathParams, name); }

std::optional<std::string> HttpRequest::queryItem(std::string_view name) const { return firstValue(queryItems, name); }

HttpResponse HttpResponse::status(int code) {
  HttpResponse response;
  response.statusCode = code;
  return response;
}

HttpResponse HttpResponse::bytes(std::string contentType, std::string body) {
  HttpResponse response;
  response.headers.push_back({"Content-Type", std::move(contentType)});
  response.body = std::move(body);
  return response;
}

HttpResponse HttpResponse::text(int code, std::string_view line) {
  // The newline is added after escaping, so it is the body's only line break.
  auto response = bytes("text/plain; charset=utf-8", escapedControls(line) + "\n");
  response.statusCode = code;
  return response;
}

HttpResponse HttpResponse::sharedBytes(std::string contentType, SharedText body) {
  HttpResponse response;
  response.headers.push_back({"Content-Type", std::move(contentType)});
  response.sharedBody = std::move(body);
  return response;
}

std::string_view HttpResponse::bodyBytes() const { return sharedBody ? std::string_view(*sharedBody) : body; }

HttpResponse HttpResponse::json(std::string body) { return bytes("application/json", std::move(body)); }

HttpResponse HttpResponse::streamed(int code, std::vector<HttpHeader> headers, ResponseStream stream) {
  HttpResponse response;
  response.statusCode = code;
  response.headers = std::move(headers);
  response.stream = std::make_shared<ResponseStream>(std::move(stream));
  return response;
}

HttpResponse HttpResponse::later(std::shared_ptr<DeferredResponse> deferred) {
  HttpResponse response;
  response.deferred = std::move(deferred);
  return response;
}

void DeferredResponse::resolve(HttpResponse response) {
  std::function<void()> ready;
  {
    std::lock_guard lock(mutex_);
    // Only the first resolve takes effect and later ones are dropped, so an answer is never
    // overwritten.
    if (resolved_) return;
    resolved_ = true;
    response_ = std::make_shared<HttpResponse>(std::move(response));
    // The callback is taken out under the lock but run after the lock is released, so it may call
    // take or other locking members without deadlocking.
    ready = std::exchange(ready_, nullptr);
  }
  if (ready) ready();
}

std::optional<HttpResponse> DeferredResponse::take() {
  std::lock_guard lock(mutex_);
  if (!response_) return std::nullopt;
  // The answer is moved out and cleared, so a second take yields nothing.
  auto response = std::move(*response_);
  response_.reset();
  return response;
}

void DeferredResponse::notifyWhenReady(std::function<void()> ready) {
  {
    std::lock_guard lock(mutex_);
    // If the answer was resolved before registration, the callback runs at once outside the lock,
    // so it is never lost to a race with resolve.
    if (!resolved_) {
      ready_ = std::move(ready);
      return;
    }
  }
  ready();
}

bool DeferredResponse::begin() {
  std::lock_guard lock(mutex_);
  // Both flags are checked and set under one mutex. Once abandoned, the work is skipped, and once
  // begun, abandon fails, so only one of the two can succeed.
  if (abandoned_) return false;
  begun_ = true;
  return true;
}

bool DeferredResponse::abandon() {
  std::lock_guard lock(mutex_);
  if (begun_) return false;
  abandoned_ = true;
  // Dropping the callback releases whatever it captured, since no answer will be awaited.
  ready_ = nullptr;
  return true;
}

std::optional<std::string> HttpResponse::header(std::string_view name) const { return combinedHeader(headers, name); }

std::string_view reasonPhrase(int status) {
  // Codes outside this table, including valid ones such as 206, give "Unknown".
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 411:
      return "Length Required";
    case 413:
      return "Content Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 417:
      return "Expectation Failed";
    case 422:
      return "Unprocessable Content";
    case 426:
      return "Upgrade Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 507:
      return "Insufficient Storage";
    default:
      return "Unknown";
  }
}

}  // namespace dovel
