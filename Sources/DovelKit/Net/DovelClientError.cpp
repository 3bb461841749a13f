/*
 * Turns failed hub calls into one-line messages for people. `refusal` builds a `DovelClientError`
 * from an HTTP status and its body, and `clientFailure` maps relay-session errors onto the
 * client's own kinds. `friendlyErrorMessage` visits the `ClientFailure` variant and describes each
 * alternative. Its overload with a `CallSubject` rewords 404 and 413 answers before falling back
 * to the general wording.
 */
#include "DovelKit/Net/DovelClientError.hpp"

#include <algorithm>
#include <optional>

#include "DovelKit/Models/MCPToolDTOs.hpp"
#include "DovelKit/Text/TextEquality.hpp"
#include "DovelKit/Text/UTF8Text.hpp"

namespace dovel {

std::string DovelClientError::friendlyMessage() const {
  switch (kind) {
    case Kind::http:
      switch (status) {
        case 400:
          // `text` is filled only by `refusal`, and only for 400 and 422 answers whose body passed
          // `reasonLine`; otherwise the generic wording is used.
          if (!text.empty()) return "refused (400) — " + text;
          return "the hub returned HTTP 400";
        case 401:
          return "unauthorized (401) — wrong/expired write token; is the Dovel app running?";
        case 404:
          return "not found (404) — no widget with that id";
        case 409:
          return "rejected (409) — likely the 9-widget cap; delete one first";
        case 413:
          return "too large (413) — the HTML or icon exceeds the size cap";
        case 422:
          if (!text.empty()) return "unprocessable (422) — " + text;
          return "unprocessable (422) — the body wasn't valid JSON";
        case 503:
          return "busy (503) — the hub is busy right now; ask again in a few seconds";
        case 507:
          return "out of space (507) — the hub's disk is nearly full; free some space, then try again";
        default:
          return "the hub returned HTTP " + std::to_string(status);
      }
    case Kind::decoding:
      return "couldn't decode the hub's response (" + text + ")";
    case Kind::invalidURL:
      return "invalid hub URL";
    case Kind::emptyBody:
      return "what answers at the hub's address does not speak HTTP — check DOVEL_URL";
    case Kind::nameTaken:
      // For `nameTaken`, `text` holds the name as the hub holds it and `widgetId` the widget
      // holding it, so the message points to the widget to update instead.
      return "a widget named '" + text + "' already exists (" + widgetId + ") — " + std::string(kNameAsReadRule) +
             "; update that widget, or choose another name";
  }
  // Reached only if `kind` holds a value outside the enumerators, since every case above returns.
  return {};
}

namespace {

// A reason longer than this is no reason the hub gives.
constexpr std::size_t kMaxReasonBytes = 512;

// The body as one line of text, without its final line feed; nothing for
// anything else (a page of HTML, bytes that are not UTF-8, control characters).
std::optional<std::string> reasonLine(std::string_view body) {
  // Strips just one final line feed: "bad name\n" becomes "bad name", while "a\n\n" keeps a line
  // feed that the control-character check below rejects.
  if (body.ends_with('\n')) body.remove_suffix(1);
  // The size is checked after the line feed is stripped, so a body that was only "\n" counts as
  // empty and gives no reason.
  if (body.empty() || body.size() > kMaxReasonBytes || !isValidUTF8(body)) return std::nullopt;
  // The cast keeps bytes of 0x80 and above (valid UTF-8 continuations, negative as signed char)
  // from counting as control characters; tab and CR are rejected like any byte below 0x20.
  if (std::any_of(body.begin(), body.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
    return std::nullopt;
  return std::string(body);
}

}  // namespace

DovelClientError refusal(int status, std::string_view body) {
  // Only a 409 whose body decodes as `NameTakenAnswer` becomes `nameTaken`; any other 409 stays
  // plain `http(409)`, which `friendlyMessage` words as the widget cap.
  if (status == 409 && !body.empty()) {
    if (auto taken = decodeJSON<NameTakenAnswer>(body))
      return DovelClientError::nameTaken(taken->takenName, taken->takenById);
  }
  auto refused = DovelClientError::http(status);
  // An HTML error page or a multi-line body yields an empty reason, so the message falls back to
  // the status wording.
  if (status == 400 || status == 422) refused.text = reasonLine(body).value_or("");
  return refused;
}

ClientFailure clientFailure(const RelayE2EError& error) {
  switch (error.kind) {
    case RelayE2EError::Kind::http:
      return DovelClientError::http(error.status);
    case RelayE2EError::Kind::emptyBody:
      return DovelClientError::emptyBody();
    case RelayE2EError::Kind::transport:
      return TransportError{TransportErrorKind::io, error.description};
    case RelayE2EError::Kind::protocol:
      break;
  }
  // Protocol failures leave the switch and are returned unchanged, so only they can come back as a
  // `RelayE2EError`.
  return error;
}

std::string friendlyErrorMessage(const ClientFailure& failure) {
  struct Describe {
    std::string operator()(const DovelClientError& error) const { return error.friendlyMessage(); }
    std::string operator()(const TransportError& error) const { return error.description; }
    std::string operator()(const EncodeError& error) const { return error.description; }
    std::string operator()(const RelayE2EError& error) const {
      if (error.kind == RelayE2EError::Kind::protocol) {
        return "the relay connection failed (" + std::string(RelayE2E::failureName(error.failure)) + ")";
      }
      // Recurses at most once: `clientFailure` turns every non-protocol relay error into another
      // alternative.
      return friendlyErrorMessage(clientFailure(error));
    }
  };
  return std::visit(Describe{}, failure);
}

std::string friendlyErrorMessage(const ClientFailure& failure, CallSubject subject) {
  const auto* error = std::get_if<DovelClientError>(&failure);
  // Only `http` errors are reworded, and only for the subject and status pairs below; a 404 about
  // a `widget` keeps the general wording.
  if (error && error->kind == DovelClientError::Kind::http) {
    if (error->status == 404 && subject == CallSubject::version) {
      return "not found (404) — the widget has no such version; list its versions first";
    }
    if (error->status == 404 && subject == CallSubject::record) {
      return "not found (404) — no widget with that id, or no such record in that collection";
    }
    if (error->status == 413 && (subject == CallSubject::data || subject == CallSubject::record)) {
      return "too large (413) — the data exceeds the hub's size cap";
    }
  }
  return friendlyErrorMessage(failure);
}

}  // namespace dovel
