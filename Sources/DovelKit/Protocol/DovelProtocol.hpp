#pragma once

// The protocol constants both ends of every exchange share: route templates,
// request path builders, header names, the Bonjour service and two defaults.
//
// Builders percent-encode every identifier they insert (RFC 3986 unreserved
// characters stay), so an id holding "/" or "?" still lands in its one path
// segment; the hub's router decodes path parameters with `percentDecoded`.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "DovelKit/Models/StoreRecord.hpp"

namespace dovel {

// `text` with every byte outside A-Z a-z 0-9 - . _ ~ written as %XX.
std::string percentEncoded(std::string_view text);
// Undoes %XX escapes ("+" stays "+"); nothing when an escape is malformed.
std::optional<std::string> percentDecoded(std::string_view text);

namespace DovelProtocol {

inline constexpr std::string_view mdnsServiceType = "_dovel._tcp";
inline constexpr std::string_view mdnsServiceDomain = "local.";
// The refresh interval a widget gets when its publication names none.
inline constexpr std::int64_t defaultRefreshMs = 1500;
inline constexpr double pairingTokenTTLSeconds = 120;

// "?limit=…&since=…&order=…" for the fields that are present, in that order;
// the empty text for the empty query. `since` always has a fraction ("12.0").
std::string storeQueryString(const StoreQuery& query);

namespace Path {

// Device listener routes; ":id" always names a widget.
inline constexpr std::string_view widgetTemplate = "/widget/:id";
inline constexpr std::string_view widgetIconTemplate = "/widget/:id/icon";
inline constexpr std::string_view dataTemplate = "/api/data/:id";
inline constexpr std::string_view dataStreamTemplate = "/api/data/:id/stream";
inline constexpr std::string_view active = "/active";
inline constexpr std::string_view widgets = "/widgets";
inline constexpr std::string_view control = "/control";
inline constexpr std::string_view pair = "/pair";
// Relay end-to-end paths: sent to the relay service, recognised by the uplink.
inline constexpr std::string_view e2eHandshake = "/e2e/handshake";
inline constexpr std::string_view e2e = "/e2e";
inline constexpr std::string_view e2eControl = "/e2e/control";
inline constexpr std::string_view actionTemplate = "/api/action/:widgetId/:actionId";
inline constexpr std::string_view deleteWidgetTemplate = "/api/widget/:id/delete";
inline constexpr std::string_view widgetVersionsTemplate = "/api/widget/:id/versions";
inline constexpr std::string_view revertWidgetTemplate = "/api/widget/:id/revert/:version";
inline constexpr std::string_view pulse = "/api/pulse";
inline constexpr std::string_view storeCollectionTemplate = "/api/store/:id/:collection";
inline constexpr std::string_view storeRecordTemplate = "/api/store/:id/:collection/:recordId";
inline constexpr std::string_view setActiveTemplate = "/api/active/:id";
inline constexpr std::string_view foreground = "/api/foreground";
inline constexpr std::string_view unpair = "/api/unpair";
inline constexpr std::string_view rename = "/api/rename";
inline constexpr std::string_view widgetsOrder = "/api/widgets/order";
inline constexpr std::string_view relay = "/api/relay";
inline constexpr std::string_view birdColor = "/api/bird-color";

std::string widget(std::string_view id);
std::string widgetIcon(std::string_view id);
std::string data(std::string_view id);
std::string dataStream(std::string_view id);
std::string action(std::string_view widgetId, std::string_view actionId);
std::string deleteWidget(std::string_view id);
std::string widgetVersions(std::string_view id);
std::string revertWidget(std::string_view id, std::int64_t version);
std::string storeCollection(std::string_view id, std::string_view collection);
std::string storeRecord(std::string_view id, std::string_view collection, std::int64_t recordId);
std::string setActive(std::string_view id);

// An administration route that takes the widget id as one more segment: the
// hub registers `routeTemplate()` ("/admin/data/:id"), clients call it with
// the id ("/admin/data/<id>").
struct RouteBase {
  std::string_view text;

  constexpr operator std::string_view() const { return text; }
  [[nodiscard]] std::string routeTemplate() const { return std::string(text) + "/:id"; }
  std::string operator()(std::string_view id) const;
};

namespace Admin {

inline constexpr std::string_view publish = "/admin/publish";
inline constexpr std::string_view update = "/admin/update";
inline constexpr std::string_view setActive = "/admin/set-active";
inline constexpr std::string_view list = "/admin/list";
inline constexpr std::string_view delete_ = "/admin/delete";
inline constexpr RouteBase pushData{"/admin/data"};
inline constexpr RouteBase dataEndpoint{"/admin/data-endpoint"};
inline constexpr std::string_view pairStatus = "/admin/pair-status";
inline constexpr std::string_view registerAction = "/admin/register-action";
inline constexpr std::string_view setIcon = "/admin/set-icon";
inline constexpr std::string_view revert = "/admin/revert";
inline constexpr RouteBase versions{"/admin/versions"};
inline constexpr std::string_view storeCollectionTemplate = "/admin/store/:id/:collection";
inline constexpr std::string_view storeRecordTemplate = "/admin/store/:id/:collection/:recordId";

std::string storeCollection(std::string_view id, std::string_view collection);
std::string storeRecord(std::string_view id, std::string_view collection, std::int64_t recordId);

}  // namespace Admin
}  // namespace Path

namespace Header {

inline constexpr std::string_view authorization = "Authorization";
// Six letters and one blank; the token follows directly.
inline constexpr std::string_view bearerPrefix = "Bearer ";
// Carries PairingPayload::currentSchemaVersion as decimal text.
inline constexpr std::string_view schemaVersion = "X-Dovel-Schema";
// "true" on a records answer that the hub ended early, at its size bound.
inline constexpr std::string_view recordsCut = "X-Dovel-Records-Cut";
// "true" on a records answer beyond which more records match its query,
// whether it ended at the count asked for or at the size bound.
inline constexpr std::string_view recordsMore = "X-Dovel-Records-More";

}  // namespace Header

// Names a viewer gives a widget's script environment (window.DOVEL).
namespace WebBridge {

inline constexpr std::string_view globalName = "DOVEL";
inline constexpr std::string_view onDataKey = "onData";
inline constexpr std::string_view deliverKey = "__deliver";  // viewer's own use
inline constexpr std::string_view callbackKey = "__cb";      // viewer's own use
inline constexpr std::string_view triggerKey = "trigger";
inline constexpr std::string_view messageHandlerName = "dovel";
inline constexpr std::string_view storeKey = "db";
inline constexpr std::string_view storeResolveKey = "__dbResolve";  // viewer's own use
inline constexpr std::string_view storeMessageHandlerName = "dovelStore";

}  // namespace WebBridge
}  // namespace DovelProtocol
}  // namespace dovel
