#include "DovelServer/Routes/RouteSupport.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "DovelKit/JSON/RepeatedMember.hpp"
#include "DovelKit/Protocol/DovelProtocol.hpp"
#include "DovelKit/Text/DecimalText.hpp"
#include "DovelKit/Text/UTF8Text.hpp"
#include "DovelServer/Pairing/PairingService.hpp"

namespace dovel {

std::optional<std::string> bearerToken(const HttpRequest& request) {
  // The scheme's name is compared without regard to case, as HTTP says.
  constexpr auto prefix = DovelProtocol::Header::bearerPrefix;
  auto value = request.header(DovelProtocol::Header::authorization);
  if (!value || !equalsIgnoringCase(std::string_view(*value).substr(0, prefix.size()), prefix)) return std::nullopt;
  return value->substr(prefix.size());
}

bool isWriteTokenRequest(const HttpRequest& request, const PairingService& pairing) {
  auto token = bearerToken(request);
  return token && pairing.isValidWriteToken(*token);
}

bool authorizeDeviceStore(const HttpRequest& request, PairingService& pairing, double now) {
  auto token = bearerToken(request);
  if (!token) return false;
  if (pairing.isValidSession(*token, now)) return true;
  return pairing.isValidWriteToken(*token);
}

std::vector<RefusalLine> RefusalLog::note(const std::string& address, double now) {
  std::vector<RefusalLine> lines;
  std::lock_guard lock(mutex_);
  if (auto found = heard_.find(address); found != heard_.end()) {
    auto& heard = *found->second;
    if (!isDue(heard.loggedAt, now)) {
      ++heard.unsaid;
    } else {
      lines.push_back({address, heard.unsaid + 1});
      heard.loggedAt = now;
      heard.unsaid = 0;
      order_.splice(order_.end(), order_, found->second);
    }
  } else {
    // Addresses a peer may make up without end: a new one takes the oldest
    // line's place once that line's interval is over, and is counted with
    // the unnamed ones until then.
    if (order_.size() >= named_ && isDue(order_.front().loggedAt, now)) {
      const auto& oldest = order_.front();
      if (oldest.unsaid > 0) lines.push_back({oldest.address, oldest.unsaid});
      heard_.erase(oldest.address);
      order_.pop_front();
    }
    if (order_.size() < named_) {
      order_.push_back(Heard{address, now, 0});
      heard_.emplace(order_.back().address, std::prev(order_.end()));
      lines.push_back({address, 1});
    } else {
      ++unnamed_;
    }
  }
  // The first unnamed refusal is written at once; those after it once its
  // interval has closed, with the next refusal from any address.
  if (unnamed_ > 0 && (!unnamedLoggedAt_ || isDue(*unnamedLoggedAt_, now))) {
    lines.push_back({std::nullopt, unnamed_});
    unnamed_ = 0;
    unnamedLoggedAt_ = now;
  }
  return lines;
}

StoreQuery parseStoreQuery(const HttpRequest& request) {
  StoreQuery query;
  if (auto limit = request.queryItem("limit")) query.limit = decimalInteger(*limit);
  if (auto since = request.queryItem("since")) query.since = decimalNumber(*since);
  query.order = request.queryItem("order");
  return query;
}

RouteGate writeTokenGate(std::shared_ptr<PairingService> pairing) {
  return [pairing = std::move(pairing)](const HttpRequest& request) -> std::optional<HttpResponse> {
    if (!isWriteTokenRequest(request, *pairing)) return HttpResponse::status(401);
    return std::nullopt;
  };
}

RouteGate sessionGate(std::shared_ptr<PairingService> pairing, std::function<double()> now) {
  return
      [pairing = std::move(pairing), now = std::move(now)](const HttpRequest& request) -> std::optional<HttpResponse> {
        auto token = bearerToken(request);
        if (!token || !pairing->isValidSession(*token, now())) return HttpResponse::status(401);
        return std::nullopt;
      };
}

std::optional<PairingRecord> callingDevice(const HttpRequest& request, const PairingService& pairing) {
  auto token = bearerToken(request);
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
  if (begin >= end) return {};
  return std::string(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

HttpResponse missingPathAnswer(std::string_view parameter) {
  return HttpResponse::text(400, "The path gives no " + std::string(parameter) + ".");
}

HttpResponse undecodedBodyAnswer(int status, std::string_view body, const DecodeError& error) {
  if (!isValidUTF8(body)) {
    return HttpResponse::text(status, "The body is not UTF-8 text, as JSON must be — encode it as UTF-8.");
  }
  if (body.empty()) return HttpResponse::text(status, "The body is empty — send it as JSON.");
  auto why = error.message();
  // The decoder's sentence goes on after a colon.
  if (!why.empty() && why.front() >= 'A' && why.front() <= 'Z')
    why.front() = static_cast<char>(why.front() - 'A' + 'a');
  return HttpResponse::text(status, "The body does not decode: " + why + ".");
}

std::optional<HttpResponse> repeatedMemberAnswer(std::string_view body) {
  auto repeated = repeatedMember(body);
  if (!repeated) return std::nullopt;
  return HttpResponse::text(400, "The body gives \"" + *repeated + "\" twice — give each member once.");
}

Expected<JSONValue, HttpResponse> keptBody(std::string_view body) {
  auto value = JSONValue::fromData(body);
  if (!value) return undecodedBodyAnswer(422, body, value.error());
  // A value keeps its text unless a member is given twice; only then is
  // the text read again to name it.
  if (value->text().empty()) {
    if (auto repeated = repeatedMemberAnswer(body)) return std::move(*repeated);
  }
  return std::move(*value);
}

HttpResponse unkeptTextAnswer(const UnkeptText& text) { return HttpResponse::text(400, unkeptTextReason(text) + "."); }

HttpResponse idShapedNameAnswer() {
  return HttpResponse::text(
      400,
      "name reads as a widget's id (8-4-4-4-12 hexadecimal digits): tools would take it for one — choose a name "
      "that is not an id.");
}

HttpResponse ok() { return HttpResponse::status(200); }

HttpResponse failureAnswer(StoreFailure failure) {
  switch (failure) {
    case StoreFailure::notFound:
      return HttpResponse::status(404);
    case StoreFailure::noRoom:
    case StoreFailure::changed:
      return HttpResponse::status(409);
    case StoreFailure::notFinite:
      return HttpResponse::text(422, "The data holds a number that JSON cannot carry (NaN or infinity).");
    case StoreFailure::diskFull:
      return diskFullAnswer();
    case StoreFailure::notSaved:
      break;
  }
  return HttpResponse::text(500, "The change could not be saved.");
}

HttpResponse diskFullAnswer() {
  return HttpResponse::text(507, "The hub's disk is nearly full: free some space, then try again.");
}

HttpResponse changeAnswer(StoreChange change) { return change ? ok() : failureAnswer(*change.failure()); }

HttpResponse savedAnswer(StoreChange change) {
  const auto failure = change.failure();
  const bool unsaved = failure == StoreFailure::notSaved || failure == StoreFailure::diskFull;
  return unsaved ? failureAnswer(*failure) : ok();
}

}  // namespace dovel
