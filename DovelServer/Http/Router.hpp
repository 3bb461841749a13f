#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DovelServer/Http/HttpTypes.hpp"

namespace dovel {

// Answers a routed request whose body (when the route reads one) is collected.
using RouteHandler = std::function<HttpResponse(const HttpRequest&)>;

// Runs after routing and before any body is read; sees the head, path
// parameters and query. A response refuses the request with that answer.
using RouteGate = std::function<std::optional<HttpResponse>(const HttpRequest&)>;

// Opens the channel of an accepted WebSocket upgrade; runs before the
// handshake, after the gate.
using WebSocketFactory = std::function<std::shared_ptr<WebSocketChannel>(const HttpRequest&)>;

// Accepts every request.
std::optional<HttpResponse> openGate(const HttpRequest&);
// True for openGate and for no gate at all.
bool isOpenGate(const RouteGate& gate);

struct Route {
  std::string method;
  std::vector<std::string> segments;  // pattern split on "/"; ":name" is a parameter
  RouteGate gate;
  RouteHandler handler;
  // Largest body the route collects; nothing for routes that read no body.
  // At most kOpenRouteBodyLimit behind an open gate.
  std::optional<std::size_t> bodyLimit;
  // Set for a WebSocket route: a GET that asks for the upgrade gets it.
  WebSocketFactory upgrade;
};

struct RouteMatch {
  const Route* route = nullptr;                                 // not owned; lives as long as the router
  std::vector<std::pair<std::string, std::string>> pathParams;  // decoded
};

// Maps method and path to a route. Patterns are literal segments and
// ":name" segments; a parameter matches one non-empty segment, which it
// receives percent-decoded ("%2F" stays inside the parameter). Routes are
// tried in registration order. Read-only once serving starts, so it may be
// shared by every I/O thread.
class Router {
 public:
  void add(std::string method, std::string_view pattern, RouteGate gate, RouteHandler handler,
           std::optional<std::size_t> bodyLimit);

  void get(std::string_view pattern, RouteGate gate, RouteHandler handler);
  void del(std::string_view pattern, RouteGate gate, RouteHandler handler);
  // Routes that read a body, at most `bodyLimit` bytes.
  void post(std::string_view pattern, RouteGate gate, RouteHandler handler, std::size_t bodyLimit = kRequestBodyLimit);
  void put(std::string_view pattern, RouteGate gate, RouteHandler handler, std::size_t bodyLimit = kRequestBodyLimit);

  // A GET route upgraded to WebSocket; a plain GET on it gets 426.
  void webSocket(std::string_view pattern, RouteGate gate, WebSocketFactory open);

  // `encodedPath` is the request's path as sent. Nothing when no route fits
  // or when a segment is not valid percent-encoding.
  [[nodiscard]] std::optional<RouteMatch> match(std::string_view method, std::string_view encodedPath) const;

  [[nodiscard]] const std::vector<Route>& routes() const { return routes_; }

 private:
  std::vector<Route> routes_;
};

// Splits a request target into its path and decoded query items. Nothing
// when the target is not an origin-form URL ("/path?query").
struct ParsedTarget {
  std::string path;  // percent-encoded
  std::vector<std::pair<std::string, std::string>> queryItems;
};
std::optional<ParsedTarget> parseTarget(std::string_view target);

}  // namespace dovel
