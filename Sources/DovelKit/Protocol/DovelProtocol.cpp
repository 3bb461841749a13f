/*
 * Builds request paths and query strings. Each builder joins a base route with percent-encoded
 * identifiers and decimal integers, then appends a fixed tail verbatim. Only RFC 3986 unreserved
 * characters stay unescaped, so a "/" or "?" inside an id remains within its own segment.
 */
#include "DovelKit/Protocol/DovelProtocol.hpp"

#include <initializer_list>

#include <boost/url/encode.hpp>
#include <boost/url/pct_string_view.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

#include "DovelKit/Text/DecimalText.hpp"

namespace dovel {

// Every other byte becomes %XX; for example, "a/b c" becomes "a%2Fb%20c".
std::string percentEncoded(std::string_view text) { return boost::urls::encode(text, boost::urls::unreserved_chars); }

// A malformed escape such as "%G1" or a trailing "%" fails make_pct_string_view and yields
// nothing.
std::optional<std::string> percentDecoded(std::string_view text) {
  auto escaped = boost::urls::make_pct_string_view(text);
  if (!escaped) return std::nullopt;
  return escaped->decode();
}

namespace DovelProtocol {
namespace {

// "/" + each piece, identifiers percent-encoded, integers in decimal.
struct Segment {
  // These implicit constructors let one brace list mix ids, literals and numbers, as in {id,
  // "revert", version}.
  Segment(std::string_view text) : encoded(percentEncoded(text)) {}
  Segment(const char* text) : Segment(std::string_view(text)) {}
  // Numbers are not encoded, since to_string yields only digits and "-", all of them unreserved.
  Segment(std::int64_t number) : encoded(std::to_string(number)) {}
  std::string encoded;
};

// For example, joined("/api/widget", {"w 1"}, "/delete") gives "/api/widget/w%201/delete".
std::string joined(std::string_view base, std::initializer_list<Segment> segments, std::string_view tail = {}) {
  std::string path(base);
  for (const auto& segment : segments) {
    path += '/';
    path += segment.encoded;
  }
  path += tail;
  return path;
}

}  // namespace

// The first field added gets "?" and each later one "&", so limit 10 with order "desc" gives
// "?limit=10&order=desc".
std::string storeQueryString(const StoreQuery& query) {
  std::string result;
  auto add = [&](std::string_view name, std::string_view value) {
    result += result.empty() ? '?' : '&';
    result += name;
    result += '=';
    result += percentEncoded(value);
  };
  if (query.limit) add("limit", std::to_string(*query.limit));
  if (query.since) add("since", decimalText(*query.since));
  if (query.order) add("order", *query.order);
  return result;
}

namespace Path {

std::string widget(std::string_view id) { return joined("/widget", {id}); }
std::string widgetIcon(std::string_view id) { return joined("/widget", {id}, "/icon"); }
std::string data(std::string_view id) { return joined("/api/data", {id}); }
std::string dataStream(std::string_view id) { return joined("/api/data", {id}, "/stream"); }
std::string action(std::string_view widgetId, std::string_view actionId) {
  return joined("/api/action", {widgetId, actionId});
}
std::string deleteWidget(std::string_view id) { return joined("/api/widget", {id}, "/delete"); }
std::string widgetVersions(std::string_view id) { return joined("/api/widget", {id}, "/versions"); }
std::string revertWidget(std::string_view id, std::int64_t version) {
  // For example, revertWidget("a", 3) gives "/api/widget/a/revert/3".
  return joined("/api/widget", {id, "revert", version});
}
std::string storeCollection(std::string_view id, std::string_view collection) {
  return joined("/api/store", {id, collection});
}
std::string storeRecord(std::string_view id, std::string_view collection, std::int64_t recordId) {
  return joined("/api/store", {id, collection, recordId});
}
std::string setActive(std::string_view id) { return joined("/api/active", {id}); }

// For example, pushData("x") gives "/admin/data/x".
std::string RouteBase::operator()(std::string_view id) const { return joined(text, {id}); }

namespace Admin {

std::string storeCollection(std::string_view id, std::string_view collection) {
  return joined("/admin/store", {id, collection});
}
std::string storeRecord(std::string_view id, std::string_view collection, std::int64_t recordId) {
  return joined("/admin/store", {id, collection, recordId});
}

}  // namespace Admin
}  // namespace Path
}  // namespace DovelProtocol
}  // namespace dovel
