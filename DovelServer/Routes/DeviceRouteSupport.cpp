/*
 * Caller checks shared by the device routes, plus a Unicode-aware trim. sessionGate runs before a
 * route's handler and answers 401 for an absent or invalid token. Handlers then call callingDevice
 * with the same token to get the record, which is absent if the device went in between.
 * trimmedWhitespace walks the UTF-8 text with ICU and keeps the span from the first to the last
 * code point that is not white space.
 */
#include "DovelServer/Routes/DeviceRouteSupport.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "DovelServer/Hub/DovelHubServer.hpp"
#include "DovelServer/Pairing/PairingService.hpp"

namespace dovel {

RouteGate sessionGate(std::shared_ptr<PairingService> pairing, std::function<double()> now) {
  return [pairing = std::move(pairing), now = std::move(now)](const HttpRequest& request) -> std::optional<HttpResponse> {
    auto token = DovelHubServer::bearerToken(request);
    if (!token || !pairing->isValidSession(*token, now())) return HttpResponse::status(401);
    return std::nullopt;
  };
}

std::optional<PairingRecord> callingDevice(const HttpRequest& request, const PairingService& pairing) {
  auto token = DovelHubServer::bearerToken(request);
  if (!token) return std::nullopt;
  return pairing.record(*token);
}

std::string trimmedWhitespace(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  // Find the first and last code points that are not white space; an
  // invalid sequence counts as content.
  int32_t begin = length;
  int32_t end = 0;
  for (int32_t i = 0; i < length;) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c >= 0 && u_isUWhiteSpace(c)) continue;
    if (begin == length) begin = start;
    end = i;
  }
  // Empty or all-white text leaves begin at length and end at 0, so the empty string comes back.
  if (begin >= end) return {};
  return std::string(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

}  // namespace dovel
