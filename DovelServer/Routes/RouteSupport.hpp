#pragma once

// The request conventions every hub route follows: reading the caller's
// token, the gates built on it, reading numbers, queries and bodies, and
// answering with JSON.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "DovelKit/Base/Expected.hpp"
#include "DovelKit/JSON/JSONValue.hpp"
#include "DovelKit/JSON/RecordFields.hpp"
#include "DovelKit/Models/KeptTexts.hpp"
#include "DovelKit/Models/Pairing.hpp"
#include "DovelKit/Models/StoreRecord.hpp"
#include "DovelServer/Catalogue/StoreChange.hpp"
#include "DovelServer/Http/Router.hpp"

namespace dovel {

class PairingService;

// The two listeners, for routes that both serve with their own caller check.
enum class HubListener { device, administration };

// The text after "Bearer " (the scheme in any case) in the Authorization
// header (several headers joined with ", "), unchanged; nothing without
// that prefix.
std::optional<std::string> bearerToken(const HttpRequest& request);
// The bearer token compared in constant time with the write token.
bool isWriteTokenRequest(const HttpRequest& request, const PairingService& pairing);
// A valid device session, or failing that the write token.
bool authorizeDeviceStore(const HttpRequest& request, PairingService& pairing, double now);

// 401 unless the request carries the write token.
RouteGate writeTokenGate(std::shared_ptr<PairingService> pairing);
// The session check: a bearer token that names a device seen within 30 days
// (which refreshes its last-seen time). 401 otherwise.
RouteGate sessionGate(std::shared_ptr<PairingService> pairing, std::function<double()> now);
// The second step of device authentication, after the session check in the
// gate: the record stored under the request's token, or nothing when the
// device has gone in between.
std::optional<PairingRecord> callingDevice(const HttpRequest& request, const PairingService& pairing);

// One line a RefusalLog asks for: the refusals from one address, or, with
// no address, those from addresses it had no room to name.
struct RefusalLine {
  std::optional<std::string> address;
  std::size_t count = 0;  // refusals since the last line for the same
};

// Keeps a refusal that peers can repeat at will from filling the log: the
// first from an address is logged at once, the next only once `interval`
// has passed since, with the count of those in between. It names at most
// `named` addresses per interval (the oldest line's address makes room for a
// new one once its interval is over); refusals from addresses beyond them
// are counted together on one line per interval: the first is logged at
// once, the count of the rest once the interval has closed, with the next
// refusal from any address. Thread-safe; each note costs the same however
// many addresses are remembered.
class RefusalLog {
 public:
  static constexpr std::size_t defaultNamed = 256;

  explicit RefusalLog(std::chrono::milliseconds interval, std::size_t named = defaultNamed)
      : interval_(std::chrono::duration<double>(interval).count()), named_(std::max<std::size_t>(named, 1)) {}

  // Notes a refusal from `address` at `now` (seconds); the lines to log
  // for it, none when it is only counted.
  std::vector<RefusalLine> note(const std::string& address, double now);

 private:
  struct Heard {
    std::string address;
    double loggedAt;
    std::size_t unsaid;
  };
  using Order = std::list<Heard>;  // oldest line first

  bool isDue(double loggedAt, double now) const { return now - loggedAt >= interval_ || now < loggedAt; }

  const double interval_;
  const std::size_t named_;
  std::mutex mutex_;
  // State below is protected by mutex_.
  Order order_;
  std::unordered_map<std::string_view, Order::iterator> heard_;  // keys view order_'s addresses
  std::size_t unnamed_ = 0;                                      // refusals not yet on a line
  std::optional<double> unnamedLoggedAt_;
};

// limit, since and order from the query (first occurrence of each).
StoreQuery parseStoreQuery(const HttpRequest& request);
// `text` without Unicode white space and line breaks at either end.
std::string trimmedWhitespace(std::string_view text);

// 400 naming the member of the request whose text is not a kept text
// ("actions[0].capability.command", "deviceName", "id") and saying why.
HttpResponse unkeptTextAnswer(const UnkeptText& text);

// 400 saying what the path lacks: a route that reads a path parameter has
// it whenever the router chose it, so this is never the caller's doing.
HttpResponse missingPathAnswer(std::string_view parameter);

// `status` saying why `body` did not decode: bytes that are not UTF-8, no
// body at all, or the decoder's reason (what it found, and where).
HttpResponse undecodedBodyAnswer(int status, std::string_view body, const DecodeError& error);

// 400 naming the first member that an object of `body` gives twice: a
// reader keeps only one of them, so which was meant is unknown. Nothing
// when none is.
std::optional<HttpResponse> repeatedMemberAnswer(std::string_view body);

// The body as a `T`; 400 saying why on any decoding failure, naming a
// member given twice (repeatedMemberAnswer), and naming the member
// (unkeptTextAnswer) when a text of the record that the hub would keep is
// not a kept text (unkeptText): every request is held to those rules here.
template <class T>
Expected<T, HttpResponse> decodeBody(std::string_view body) {
  auto decoded = decodeJSON<T>(body);
  if (!decoded) return undecodedBodyAnswer(400, body, decoded.error());
  if (auto repeated = repeatedMemberAnswer(body)) return std::move(*repeated);
  if constexpr (Record<T>) {
    if (auto text = unkeptText(*decoded)) return unkeptTextAnswer(*text);
  }
  return std::move(*decoded);
}

// The body of a request whose JSON the hub keeps or passes on (a record,
// pushed data). 422 saying why when it is not JSON (undecodedBodyAnswer);
// 400 naming a member given twice (repeatedMemberAnswer).
Expected<JSONValue, HttpResponse> keptBody(std::string_view body);

// 400 with the reason: a widget's name that reads as a widget's id
// (readsAsWidgetId), which a tool would take for that id.
HttpResponse idShapedNameAnswer();

// 200 with no body.
HttpResponse ok();
// The answer to a change that did not happen: 404 notFound, 409 noRoom,
// 422 notFinite, 507 diskFull (diskFullAnswer), and 500 with a short text
// for a change that was not saved.
HttpResponse failureAnswer(StoreFailure failure);
// 507 with a short text: every change that the hub's full disk refuses,
// record or catalogue, is answered alike.
HttpResponse diskFullAnswer();
// ok() for a change done, failureAnswer otherwise.
HttpResponse changeAnswer(StoreChange change);
// For a device's change to its own record: ok() unless it was not saved
// (a device gone in between has nothing left to change).
HttpResponse savedAnswer(StoreChange change);
// 200 with the record as JSON; throws when it cannot be encoded (the kernel
// answers that with an empty 500).
template <class T>
HttpResponse jsonResponse(const T& record) {
  auto encoded = encodeJSON(record);
  if (!encoded) throw std::runtime_error("answer cannot be encoded as JSON");
  return HttpResponse::json(std::move(*encoded));
}

}  // namespace dovel
