// The request conventions every hub route follows: reading the caller's
// token, and reading the record-store query.
#include "DovelKit/Protocol/DovelProtocol.hpp"
#include "DovelKit/Text/DecimalText.hpp"
#include "DovelServer/Hub/DovelHubServer.hpp"
#include "DovelServer/Pairing/PairingService.hpp"

namespace dovel {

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
