#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "DovelKit/Base/Expected.hpp"
#include "DovelKit/JSON/DecodeError.hpp"
#include "DovelKit/Net/HttpTransport.hpp"
#include "DovelKit/Relay/RelayE2ETransport.hpp"

namespace dovel {

// What the hub client itself judged wrong with an exchange.
struct DovelClientError {
  // nameTaken: a publish refused (409) for a name another widget holds.
  // emptyBody: what answered is not an HTTP server.
  enum class Kind { http, decoding, invalidURL, emptyBody, nameTaken };

  Kind kind = Kind::http;
  int status = 0;        // http and nameTaken
  std::string text;      // decoding: why the answer did not decode; nameTaken: the name as held;
                         // http 400 and 422: the hub's reason, when it gave one
  std::string widgetId;  // nameTaken: the widget that holds it

  static DovelClientError http(int status) { return {Kind::http, status, {}, {}}; }
  static DovelClientError decoding(std::string why) { return {Kind::decoding, 0, std::move(why), {}}; }
  static DovelClientError invalidURL() { return {Kind::invalidURL, 0, {}, {}}; }
  static DovelClientError emptyBody() { return {Kind::emptyBody, 0, {}, {}}; }
  static DovelClientError nameTaken(std::string name, std::string id) {
    return {Kind::nameTaken, 409, std::move(name), std::move(id)};
  }

  // One line for people, the same whichever listener or path the call took.
  [[nodiscard]] std::string friendlyMessage() const;

  friend bool operator==(const DovelClientError&, const DovelClientError&) = default;
};

// Any failure of a hub call: the client's own judgement, a transport failure
// (hub not running, time-out, refused certificate), a request record that
// has no JSON form, or a relay end-to-end protocol failure, each passed on
// unchanged.
using ClientFailure = std::variant<DovelClientError, TransportError, EncodeError, RelayE2EError>;

template <class T>
using ClientResult = Expected<T, ClientFailure>;

// A call that answers nothing but success.
using Done = std::monostate;

// A refusal of the hub: the taken name a 409 names in its body, the reason
// a 400 or 422 gives as one short line of text (what the request holds
// that the hub refuses), or else the status alone.
DovelClientError refusal(int status, std::string_view body);

// A relay session's failure as the clients report it: the relay's status as
// `http`, an answer that is not HTTP as `emptyBody`, a transport failure as
// one; protocol failures stay as they are.
ClientFailure clientFailure(const RelayE2EError& error);

// The client's friendly message, or the failure's own description.
std::string friendlyErrorMessage(const ClientFailure& failure);

// What a call was about, for the statuses whose cause depends on it: a 404
// of a call about a version means that version is missing, one about a
// record that the widget or the record is, and a 413 of a call that sends
// data or a record means the data is too large.
enum class CallSubject { widget, version, data, record };

// friendlyErrorMessage, with those two statuses told by the call's subject.
std::string friendlyErrorMessage(const ClientFailure& failure, CallSubject subject);

}  // namespace dovel
