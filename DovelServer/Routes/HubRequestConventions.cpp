// The request conventions every hub route follows: reading the caller's
// token, and reading the record-store query.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "DovelKit/Protocol/DovelProtocol.hpp"
#include "DovelServer/Hub/DovelHubServer.hpp"
#include "DovelServer/Pairing/PairingService.hpp"

namespace dovel {

namespace {

// The whole text as a number, as a strict decimal (or exponent) reading;
// nothing for anything else, non-finite values included.
std::optional<double> decimalNumber(std::string_view text) {
  if (text.empty() || text.front() == ' ' || text.front() == '\t' || text.front() == '\n') return std::nullopt;
  std::string copy(text);
  char* end = nullptr;
  errno = 0;
  double value = std::strtod(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size() || errno == ERANGE || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::int64_t> decimalInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Accumulate towards the negative side, which holds one more value.
  std::int64_t value = 0;
  constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    if (value < (lowest + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (negative) return value;
  if (value == lowest) return std::nullopt;
  return -value;
}

std::optional<std::string> DovelHubServer::bearerToken(const HttpRequest& request) {
  auto value = request.header(DovelProtocol::Header::authorization);
  if (!value || !value->starts_with(DovelProtocol::Header::bearerPrefix)) return std::nullopt;
  return value->substr(DovelProtocol::Header::bearerPrefix.size());
}

bool DovelHubServer::isWriteTokenRequest(const HttpRequest& request, const PairingService& pairing) {
  auto token = bearerToken(request);
  return token && pairing.isValidWriteToken(*token);
}

bool DovelHubServer::authorizeDeviceStore(const HttpRequest& request, PairingService& pairing, double now) {
  auto token = bearerToken(request);
  if (!token) return false;
  if (pairing.isValidSession(*token, now)) return true;
  return pairing.isValidWriteToken(*token);
}

StoreQuery DovelHubServer::parseStoreQuery(const HttpRequest& request) {
  StoreQuery query;
  if (auto limit = request.queryItem("limit")) query.limit = decimalInteger(*limit);
  if (auto since = request.queryItem("since")) query.since = decimalNumber(*since);
  query.order = request.queryItem("order");
  return query;
}

}  // namespace dovel
