/*
 * Matches requests to routes in the order they were registered. Patterns and incoming paths are
 * split on slashes, and the incoming parts are percent-decoded once. The first route whose method,
 * segment count and literal segments all fit wins, collecting `:name` segments as parameters.
 * Registration also caps the body size of routes anyone may call. WebSocket routes answer a plain
 * GET with 426 while carrying their upgrade factory.
 */
#include "DovelServer/Http/Router.hpp"

#include <algorithm>
#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include "DovelKit/Protocol/DovelProtocol.hpp"

namespace dovel {

namespace {

std::vector<std::string_view> splitPath(std::string_view path) {
  std::vector<std::string_view> parts;
  // One leading slash is dropped and empty parts are kept: "/a//b/" gives "a", "", "b", "", and
  // "/" gives a single empty part.
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (true) {
    auto slash = path.find('/');
    parts.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

}  // namespace

std::optional<HttpResponse> openGate(const HttpRequest&) { return std::nullopt; }

bool isOpenGate(const RouteGate& gate) {
  using Function = std::optional<HttpResponse> (*)(const HttpRequest&);
  const auto* function = gate.target<Function>();
  // A gate counts as open only when it is empty or holds a pointer to openGate itself, compared by
  // address.
  return !gate || (function && *function == &openGate);
}

void Router::add(std::string method, std::string_view pattern, RouteGate gate, RouteHandler handler,
                 std::optional<std::size_t> bodyLimit) {
  // The body comes before the handler can check anything: a caller without
  // a credential may make the connection hold only a small one.
  if (bodyLimit && isOpenGate(gate)) bodyLimit = std::min(*bodyLimit, kOpenRouteBodyLimit);
  Route route{std::move(method), {}, std::move(gate), std::move(handler), bodyLimit};
  for (auto part : splitPath(pattern)) route.segments.emplace_back(part);
  routes_.push_back(std::move(route));
}

void Router::get(std::string_view pattern, RouteGate gate, RouteHandler handler) {
  add("GET", pattern, std::move(gate), std::move(handler), std::nullopt);
}

void Router::del(std::string_view pattern, RouteGate gate, RouteHandler handler) {
  add("DELETE", pattern, std::move(gate), std::move(handler), std::nullopt);
}

void Router::post(std::string_view pattern, RouteGate gate, RouteHandler handler, std::size_t bodyLimit) {
  add("POST", pattern, std::move(gate), std::move(handler), bodyLimit);
}

void Router::put(std::string_view pattern, RouteGate gate, RouteHandler handler, std::size_t bodyLimit) {
  add("PUT", pattern, std::move(gate), std::move(handler), bodyLimit);
}

void Router::webSocket(std::string_view pattern, RouteGate gate, WebSocketFactory open) {
  // The upgrade factory is attached to the route just added, so this must follow add directly.
  add(
      "GET", pattern, std::move(gate), [](const HttpRequest&) { return HttpResponse::status(426); }, std::nullopt);
  routes_.back().upgrade = std::move(open);
}

std::optional<RouteMatch> Router::match(std::string_view method, std::string_view encodedPath) const {
  auto parts = splitPath(encodedPath);
  std::vector<std::string> decoded;
  decoded.reserve(parts.size());
  for (auto part : parts) {
    auto text = percentDecoded(part);
    // A segment that fails to decode makes the whole path match nothing, before any route is
    // tried.
    if (!text) return std::nullopt;
    decoded.push_back(std::move(*text));
  }
  for (const auto& route : routes_) {
    // Routes are tried in registration order, so an earlier ":id" route shadows a later literal
    // route of the same length.
    if (route.method != method || route.segments.size() != decoded.size()) continue;
    RouteMatch found{&route, {}};
    bool fits = true;
    for (std::size_t i = 0; i < decoded.size() && fits; ++i) {
      const auto& segment = route.segments[i];
      if (!segment.empty() && segment.front() == ':') {
        // A parameter segment needs a non-empty value: "/widgets/" against "/widgets/:id" fails
        // because the last part is "".
        fits = !decoded[i].empty();
        if (fits) found.pathParams.emplace_back(segment.substr(1), decoded[i]);
      } else {
        fits = segment == decoded[i];
      }
    }
    if (fits) return found;
  }
  return std::nullopt;
}

std::optional<ParsedTarget> parseTarget(std::string_view target) {
  auto url = boost::urls::parse_origin_form(target);
  if (!url) return std::nullopt;
  ParsedTarget parsed;
  parsed.path = std::string(url->encoded_path());
  for (auto param : url->params()) {
    // A key without "=" gets an empty value, so "?flag" and "?flag=" read alike.
    parsed.queryItems.emplace_back(param.key, param.has_value ? param.value : std::string());
  }
  return parsed;
}

}  // namespace dovel
