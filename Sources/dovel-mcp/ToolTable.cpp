#include "dovel-mcp/ToolTable.hpp"

#include <optional>
#include <set>
#include <tuple>
#include <type_traits>

#include "DovelKit/Crypto/DataEncoding.hpp"
#include "DovelKit/JSON/JSONWriter.hpp"
#include "DovelKit/JSON/RecordCoding.hpp"
#include "DovelKit/JSON/ValueTexts.hpp"
#include "DovelKit/Models/KeptTexts.hpp"
#include "DovelKit/Models/ReadOn.hpp"
#include "DovelKit/Net/DovelClient.hpp"
#include "DovelKit/Net/EmptyCollection.hpp"
#include "DovelKit/Protocol/HubLimits.hpp"
#include "DovelKit/Protocol/RecordNames.hpp"
#include "DovelKit/Text/CountText.hpp"
#include "DovelKit/Text/DecimalText.hpp"
#include "DovelKit/Text/TextEquality.hpp"
#include "DovelKit/Text/UTF8Text.hpp"
#include "DovelKit/Text/UnseenCharacters.hpp"
#include "dovel-mcp/AmbiguousWidgetId.hpp"
#include "dovel-mcp/ArgumentCheck.hpp"
#include "dovel-mcp/InputSchema.hpp"
#include "dovel-mcp/ToolDescriptions.hpp"
#include "dovel-mcp/WidgetGuide.hpp"

namespace dovel {

namespace {

// The arguments of a tool that reads none: any member is refused.
struct NoArguments {
  static constexpr auto fields = std::tuple{};
};

// What the field tables alone do not tell agents. "source" is the server's
// own to set. A "refreshMs" of 0 is a real interval; records and versions
// are counted from 1; a read of no records is a slip.
const PropertyNotes& propertyNotes() {
  static const PropertyNotes notes{
      {"icon", {.description = kIconText}},
      {"capability", {.description = kCapabilityText}},
      {"actions", {.description = kActionsText}},
      {"data", {.description = kJSONText}},
      {"body", {.description = kJSONText}},
      {"source", {.listed = false}},
      {"refreshMs", {.minimum = 0}},
      {"recordId", {.minimum = 1}},
      {"version", {.minimum = 1}},
      {"limit", {.minimum = 1, .maximum = StoreQuery::maxLimit}},
      {"order", {.oneOf = {"asc", "desc"}}},
      {"id", {.description = kWidgetIdText}},
      {"widgetId", {.description = kWidgetIdText}},
  };
  return notes;
}

// How a refusal names an id that no widget has: written as JSON writes a
// string, so that a stray space or line feed in it shows.
std::string noWidget(std::string_view widgetId) {
  std::string text = "no widget with id ";
  appendJSONString(text, widgetId);
  return text;
}

constexpr std::string_view kNameHint = "a widget's name is not its id; list_widgets gives each widget's id";

// The widget id among a tool's arguments; nothing for a tool that takes none.
template <Record Args>
const std::string* widgetIdOf(const Args& args) {
  if constexpr (requires { args.widgetId; }) {
    return &args.widgetId;
  } else if constexpr (requires { args.id; }) {
    return &args.id;
  } else {
    return nullptr;
  }
}

// An id the hub never gives a widget (its ids obey the record name rule),
// refused before anything is sent, as the hub would answer it: most often
// it is a widget's name, or an id with a space or line feed around it.
std::optional<ToolError> widgetIdRefusal(std::string_view widgetId) {
  if (isValidRecordName(widgetId)) return std::nullopt;
  return ToolError{noWidget(widgetId) + " (404) — " + std::string(kNameHint)};
}

// One row: the schema is read from `Args`'s field table, and a call runs
// `handler` on the decoded record, once the widget id it names (if any) is
// one a widget can have and names no other widget as well.
template <Record Args>
Tool tool(std::string_view name, std::string_view description, ToolText (*handler)(const DovelClient&, Args&)) {
  auto schema = inputSchema<Args>(propertyNotes());
  return Tool{name, description, schema,
              [name, handler](const DovelClient& hub, const boost::json::object& arguments,
                              std::string_view argumentsText) -> ToolText {
                if (auto refused = argumentRefusal<Args>(name, arguments, propertyNotes())) return ToolError{*refused};
                auto decoded = decodeDOM<Args>(boost::json::value(arguments));
                if (!decoded) return ToolError{decoded.error().message()};
                if (const auto* widgetId = widgetIdOf(*decoded)) {
                  if (auto refused = widgetIdRefusal(*widgetId)) return *refused;
                  if (auto refused = ambiguousWidgetIdRefusal(hub, *widgetId)) return *refused;
                }
                keepValueTexts(argumentsText, *decoded);
                return handler(hub, *decoded);
              }};
}

// What the hub would refuse as too large (413), refused before it is sent.
std::optional<ToolError> tooLarge(std::string_view what, std::size_t size, std::size_t limit) {
  if (size <= limit) return std::nullopt;
  return ToolError{std::string(what) + " is too large (" + std::to_string(size) + " bytes) — the hub accepts at most " +
                   std::to_string(limit) + " bytes"};
}

// An icon the hub would refuse, or keep as nothing a display can draw. A
// value that is not a kept text (a NUL also reads as empty) goes to the
// hub, whose refusal names what is wrong with it.
std::optional<ToolError> iconRefusal(const std::optional<WidgetIcon>& icon) {
  if (!icon || keptTextFault(icon->value)) return std::nullopt;
  if (readsAsEmpty(icon->value)) {
    return ToolError{"the icon's value is empty — kind \"" + std::string(enumText(icon->kind)) + "\" takes " +
                     (icon->kind == WidgetIcon::Kind::png     ? "a PNG image in base64"
                      : icon->kind == WidgetIcon::Kind::emoji ? "one emoji"
                                                              : "a symbol name")};
  }
  if (icon->kind != WidgetIcon::Kind::png) return std::nullopt;
  auto bytes = bytesFromBase64(icon->value);
  if (!bytes) {
    return ToolError{
        "the png icon's value is not base64 — give the PNG file's bytes in standard base64 (with its "
        "closing \"=\" signs and no line breaks)"};
  }
  if (auto error = tooLarge("the PNG icon", bytes->size(), HubLimits::maxIconPNGBytes)) return error;
  static constexpr std::string_view kSignature = "\x89PNG\r\n\x1a\n";
  if (!std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()).starts_with(kSignature)) {
    return ToolError{"the png icon's value is not a PNG image (its bytes do not start with the PNG signature)"};
  }
  return std::nullopt;
}

// `body` is what the request carries: a JSON value sent as it is, or a record.
template <class Body>
std::optional<ToolError> bodyTooLarge(std::string_view what, const Body& body) {
  Expected<std::string, EncodeError> encoded = [&] {
    if constexpr (std::is_same_v<Body, JSONValue>) {
      return body.encoded();
    } else {
      return encodeJSON(body);
    }
  }();
  // A value with no JSON form fails in the client with its own reason.
  if (!encoded) return std::nullopt;
  return tooLarge(what, encoded->size(), HubLimits::maxBodyBytes);
}

// The member of `args` that takes the most bytes once written as JSON, and
// how many: what makes a request too large.
template <Record Args>
std::pair<std::string_view, std::size_t> largestMember(const Args& args) {
  std::pair<std::string_view, std::size_t> largest{"", 0};
  auto weigh = [&](std::string_view name, const auto& value) {
    auto encoded = encodeJSON(value);
    if (encoded && encoded->size() > largest.second) largest = {name, encoded->size()};
  };
  auto weighField = [&](const auto& field) {
    const auto& value = args.*field.member;
    if constexpr (IsOptional<std::remove_cvref_t<decltype(value)>>::value) {
      if (value) weigh(field.name, *value);
    } else {
      weigh(field.name, value);
    }
  };
  std::apply([&](const auto&... field) { (weighField(field), ...); }, Args::fields);
  return largest;
}

// The widget document, its icon and the whole request, in that order. A
// request too large names the member that takes the most of it. HTML
// within its own limit can still make the request too large once JSON
// escapes it (each " or \ is written with two bytes, a control character
// with six): that is said, or the limits would read as a contradiction.
template <class Args>
std::optional<ToolError> widgetRefusal(const Args& args) {
  if (isBlank(args.html)) return ToolError{"the widget HTML is empty — a widget needs its HTML"};
  if (auto error = tooLarge("the widget HTML", args.html.size(), HubLimits::maxHTMLBytes)) return error;
  if (auto error = iconRefusal(args.icon)) return error;
  auto error = bodyTooLarge("the request", args);
  if (!error) return error;
  const auto sizes = error->description.substr(error->description.find(" ("));
  const auto [member, bytes] = largestMember(args);
  if (member == "html" && bytes > args.html.size() + 2) {
    error->description = "escaping made the request too large" + sizes +
                         "; the HTML is within its own limit, but JSON writes each \" or \\ in it with two bytes";
  } else {
    const auto named = "\"" + std::string(member) + "\"";
    error->description = named + " makes the request too large" + sizes + ", and " + named + " alone takes " +
                         std::to_string(bytes) + " of them once written as JSON; shorten it";
  }
  return error;
}

// The failure's own line; a widget the hub does not know is named, with
// the usual cause: a name given where the id belongs. A version or record
// the widget lacks answers as the widget would: both are said.
ToolError failure(const ClientFailure& failure, CallSubject subject, std::string_view widgetId) {
  const auto* error = std::get_if<DovelClientError>(&failure);
  bool notFound = error && error->kind == DovelClientError::Kind::http && error->status == 404 && !widgetId.empty();
  if (!notFound) return ToolError{friendlyErrorMessage(failure, subject)};
  const auto nameHint = std::string(kNameHint);
  switch (subject) {
    case CallSubject::version:
      return ToolError{noWidget(widgetId) + ", or it has no such version (404) — " + nameHint +
                       ", list_versions its versions"};
    case CallSubject::record:
      return ToolError{noWidget(widgetId) + ", or no such record in that collection (404) — " + nameHint +
                       ", store_query its records"};
    case CallSubject::widget:
    case CallSubject::data:
      break;
  }
  return ToolError{noWidget(widgetId) + " (404) — " + nameHint};
}

// A collection name the hub cannot hold: it would answer a read or delete of
// it as of an empty collection, and one with no name as of a missing widget.
std::optional<ToolError> collectionRefusal(std::string_view collection) {
  if (collection.empty()) return ToolError{"\"collection\" is empty — name a collection, such as \"temps\""};
  if (isValidRecordName(collection)) return std::nullopt;
  return ToolError{"\"collection\" is \"" + std::string(collection) + "\", a name the hub cannot hold — it takes " +
                   std::string(kRecordNameRule) + ", such as \"temps\""};
}

// The hub's answer turned into the agent's text, or the failure's own line.
template <class Result, class MakeText>
ToolText answer(const ClientResult<Result>& result, MakeText makeText, CallSubject subject = CallSubject::widget,
                std::string_view widgetId = {}) {
  if (!result) return failure(result.error(), subject, widgetId);
  return ToolText(makeText(*result));
}

// A JSON answer with what shows nothing escaped as JSON reads it, so that
// the agent gets valid JSON that hides no character.
ToolText jsonText(std::string_view encoded) { return ToolText(unseenEscaped(encoded, UnicodeEscape::json)); }

// The hub's answer as compact JSON.
template <class Result>
ToolText answerAsJSON(const ClientResult<Result>& result, std::string_view widgetId = {}) {
  if (!result) return failure(result.error(), CallSubject::widget, widgetId);
  auto encoded = encodeJSON(*result);
  if (!encoded) return ToolError{encoded.error().description};
  return jsonText(*encoded);
}

// The handlers, one per tool: at most one hub request, then the agent's
// text; a second request only says why a name is taken or a read found none.

ToolText pairStatus(const DovelClient& hub, NoArguments&) {
  return answer(hub.pairStatus(), [](const PairStatus& status) -> std::string {
    if (!status.paired) return "No device is paired yet — open the Dovel app and scan the QR.";
    return "Paired with " + status.deviceName.value_or("a device") +
           " (connected: " + (status.connected ? "true" : "false") + ").";
  });
}

ToolText publishWidget(const DovelClient& hub, PublishWidgetArgs& args) {
  args.source = WidgetSource::mcp;
  // A name that is not a kept text goes to the hub, which says why.
  if (!keptTextFault(args.name) && readsAsEmpty(args.name)) {
    return ToolError{"the widget's name is empty — give it a name people can read"};
  }
  if (auto error = widgetRefusal(args)) return *error;
  auto published = hub.publishWidget(args);
  const auto* refused = published ? nullptr : std::get_if<DovelClientError>(&published.error());
  if (refused && refused->kind == DovelClientError::Kind::nameTaken) return nameTakenRefusal(hub, *refused);
  return answer(published, [](const PublishWidgetResult& result) {
    return "Published. Widget id: " + result.id +
           ". If nothing was on screen it's now active; otherwise it joined the pager — call "
           "set_active_widget(\"" +
           result.id + "\") to bring it forward.";
  });
}

ToolText updateWidget(const DovelClient& hub, UpdateWidgetArgs& args) {
  if (auto error = widgetRefusal(args)) return *error;
  return answer(
      hub.updateWidget(args),
      [&](const UpdateWidgetResult& result) {
        // Only the hub knows which version this update made: others may update too.
        const auto made = result.version ? " to v" + std::to_string(*result.version) : std::string();
        return "Updated widget " + args.id + made + ". If it's active, the display reloads it.";
      },
      CallSubject::widget, args.id);
}

ToolText setWidgetIcon(const DovelClient& hub, SetWidgetIconArgs& args) {
  if (auto error = iconRefusal(args.icon)) return *error;
  if (auto error = bodyTooLarge("the request", args)) return *error;
  return answer(
      hub.setWidgetIcon(args),
      [&](Done) { return "Set the " + std::string(enumText(args.icon.kind)) + " icon on widget " + args.id + "."; },
      CallSubject::widget, args.id);
}

// What list_versions answers: the versions, led by a note when older ones
// are gone, so that an agent never looks for one the hub dropped.
struct VersionsText {
  std::optional<std::string> note;
  std::vector<WidgetVersion> versions;

  static constexpr auto fields = std::tuple{
      field("note", &VersionsText::note),
      field("versions", &VersionsText::versions),
  };
};

ToolText listVersions(const DovelClient& hub, WidgetIDArgs& args) {
  auto listed = hub.listVersions(args.id);
  if (!listed) return failure(listed.error(), CallSubject::widget, args.id);
  VersionsText text{.note = std::nullopt, .versions = std::move(listed->versions)};
  // Versions count from 1: a history that starts later has lost its oldest.
  auto oldest = std::min_element(text.versions.begin(), text.versions.end(),
                                 [](const auto& a, const auto& b) { return a.version < b.version; });
  if (oldest != text.versions.end() && oldest->version > 1) {
    text.note = "Versions before v" + std::to_string(oldest->version) + " are gone: the hub keeps a widget's newest " +
                std::to_string(HubLimits::keptVersions) + ", and set_widget_version cannot make an older one live.";
  }
  auto encoded = encodeJSON(text);
  if (!encoded) return ToolError{encoded.error().description};
  return jsonText(*encoded);
}

ToolText setWidgetVersion(const DovelClient& hub, RevertWidgetArgs& args) {
  return answer(
      hub.revertWidgetAdmin(args),
      [&](Done) {
        return "Set widget " + args.id + " to v" + std::to_string(args.version) +
               " (selected as live — history unchanged).";
      },
      CallSubject::version, args.id);
}

ToolText setActiveWidget(const DovelClient& hub, WidgetIDArgs& args) {
  return answer(
      hub.setActiveWidget(args.id), [&](Done) { return "Now showing widget " + args.id + " on the display."; },
      CallSubject::widget, args.id);
}

ToolText listWidgets(const DovelClient& hub, NoArguments&) { return answerAsJSON(hub.listWidgets()); }

ToolText deleteWidget(const DovelClient& hub, WidgetIDArgs& args) {
  return answer(
      hub.deleteWidget(args.id), [&](Done) { return "Deleted widget " + args.id + "."; }, CallSubject::widget, args.id);
}

ToolText pushData(const DovelClient& hub, PushDataArgs& args) {
  if (auto error = bodyTooLarge("the data", args.data)) return *error;
  return answer(
      hub.pushDataAdmin(args.id, args.data), [&](Done) { return "Pushed data to " + args.id + "."; }, CallSubject::data,
      args.id);
}

ToolText getDataEndpoint(const DovelClient& hub, WidgetIDArgs& args) {
  return answer(
      hub.dataEndpoint(args.id),
      [](const DataEndpoint& endpoint) {
        return "POST JSON to " + endpoint.url + " with header:\nAuthorization: Bearer " + endpoint.token;
      },
      CallSubject::widget, args.id);
}

// A record the widget lacks answers 404 as the widget would; with no record
// named, a 404 can only mean the widget.
CallSubject recordSubject(const std::optional<std::int64_t>& recordId) {
  return recordId ? CallSubject::record : CallSubject::data;
}

ToolText storePut(const DovelClient& hub, StorePutArgs& args) {
  if (auto error = collectionRefusal(args.collection)) return *error;
  if (auto error = bodyTooLarge("the record body", args.body)) return *error;
  return answer(
      hub.storePutAdmin(args),
      [&](const StorePutResult& result) {
        return "Stored record " + std::to_string(result.id) + " in " + args.id + "/" + args.collection + " (ts " +
               decimalText(result.ts) + ").";
      },
      recordSubject(args.recordId), args.id);
}

// What store_query answers: the records, led by what the agent must know
// before it acts on them, so that a client that shortens a long text keeps it.
struct RecordsText {
  std::optional<bool> cut;   // true: the hub cut the answer short at its size bound
  std::optional<bool> more;  // true: more records match than the answer holds
  std::optional<std::string> note;
  std::vector<StoreRecord> records;

  static constexpr auto fields = std::tuple{
      field("cut", &RecordsText::cut),
      field("more", &RecordsText::more),
      field("note", &RecordsText::note),
      field("records", &RecordsText::records),
  };
};

// The arguments of a store_query call that makes `query`.
std::string queryArguments(const StoreQuery& query) {
  std::string text = "order \"" + query.order.value_or("desc") + "\"";
  if (query.since) text += ", since " + decimalText(*query.since);
  if (query.limit) text += ", limit " + std::to_string(*query.limit);
  return text;
}

// Where no read gets past a ts: the call that reads the records after it.
std::string laterRecords(const ReadOn& on) {
  if (!on.next.since) return "";
  return " Read those stamped later by calling store_query with " + queryArguments(on.next) + ".";
}

// How to read the records that an answer left out, as readOn decides.
std::string readOnAdvice(const ReadOn& on) {
  const auto ts = decimalText(on.lastTs);
  const bool one = on.lastTsCount == 1;
  switch (on.step) {
    case ReadOn::Step::done:
      break;
    case ReadOn::Step::next:
      return "Read on by calling store_query again with " + queryArguments(on.next) +
             "; its answer begins again with " +
             (one ? "the last record here (stamped " + ts + "): skip it."
                  : "the last " + std::to_string(on.lastTsCount) + " records here (stamped " + ts + "): skip them.");
    case ReadOn::Step::fromStart:
      return "A newest-first read cannot go on from here: call store_query with " + queryArguments(on.next) +
             " and go on as its note then says.";
    case ReadOn::Step::stuckAtBound:
      return "No read reaches the records stamped " + ts + " past " + (one ? "this one" : "these") +
             ": every read from since " + ts + " is cut at the hub's size bound after " +
             (one ? "this record" : "these " + countText(static_cast<std::size_t>(on.lastTsCount), "record")) + "." +
             laterRecords(on);
    case ReadOn::Step::stuckAtLimit:
      return "No read reaches the records stamped " + ts + " past these: these " +
             countText(static_cast<std::size_t>(on.lastTsCount), "record") + ", all stamped " + ts +
             ", fill the largest answer (limit " + std::to_string(StoreQuery::maxLimit) +
             "), and every read from since " + ts + " begins with them." + laterRecords(on);
  }
  return "";
}

ToolText storeQuery(const DovelClient& hub, StoreQueryArgs& args) {
  if (auto error = collectionRefusal(args.collection)) return *error;
  auto answer = hub.storeQueryAdmin(args);
  if (!answer) return failure(answer.error(), CallSubject::widget, args.id);
  RecordsText text;
  if (answer->more || answer->cut) {
    const auto held = countText(answer->result.records.size(), "record");
    const auto why =
        answer->cut
            ? "The hub cut this answer short at its size bound: it holds " + held
            : "This answer holds " + held + ", as many as asked for" +
                  (args.limit ? "" : " (limit is " + std::to_string(StoreQuery::defaultLimit) + " unless given)");
    if (answer->cut) text.cut = true;
    text.more = true;
    text.note = why + (answer->moreTold ? ", and more match" : ", and more may match") +
                " — do not take it for the whole collection. " + readOnAdvice(readOn(args.query(), *answer));
  }
  // An empty collection is a result, said so that a mistyped name does not pass for one.
  auto holdsNone = holdsNoRecords(hub, args, *answer);
  if (!holdsNone) return failure(holdsNone.error(), CallSubject::widget, args.id);
  if (*holdsNone) {
    text.note = "Collection \"" + args.collection + "\" of widget " + args.id + " holds no records (" +
                std::string(kEmptyCollectionWhy) + ").";
  }
  text.records = std::move(answer->result.records);
  auto encoded = encodeJSON(text);
  if (!encoded) return ToolError{encoded.error().description};
  return jsonText(*encoded);
}

ToolText storeDelete(const DovelClient& hub, StoreDeleteArgs& args) {
  if (auto error = collectionRefusal(args.collection)) return *error;
  auto deleted = hub.storeDeleteAdmin(args);
  if (!deleted) return failure(deleted.error(), recordSubject(args.recordId), args.id);
  const std::string place = args.id + "/" + args.collection;
  // The hub answers a record id it does not hold as a delete of nothing: a
  // mistyped id must not read as done.
  if (args.recordId && deleted->deleted == 0) {
    return ToolError{"no record " + std::to_string(*args.recordId) + " in " + place +
                     " — nothing was deleted; store_query gives its records' ids"};
  }
  if (args.recordId) return ToolText("Deleted record " + std::to_string(*args.recordId) + " from " + place + ".");
  return ToolText("Deleted " + countText(static_cast<std::size_t>(deleted->deleted), "record") + " from " + place +
                  ".");
}

ToolText registerAction(const DovelClient& hub, RegisterActionArgs& args) {
  if (auto error = bodyTooLarge("the request", args)) return *error;
  return answer(
      hub.registerAction(args),
      [&](Done) {
        return "Registered action '" + args.actionId + "' on widget " + args.widgetId +
               ", pending approval. It won't fire until the user approves it on the computer (a prompt appears there). "
               "Once approved, the widget triggers it via window.DOVEL.trigger(\"" +
               args.actionId + "\", {...}).";
      },
      CallSubject::widget, args.widgetId);
}

ToolText getWidgetGuide(const DovelClient&, NoArguments&) { return ToolText(widgetGuide()); }

// In the order agents see them.
std::vector<Tool> buildTools() {
  return {
      tool<NoArguments>("pair_status", kPairStatusDescription, pairStatus),
      tool<PublishWidgetArgs>("publish_widget", kPublishWidgetDescription, publishWidget),
      tool<UpdateWidgetArgs>("update_widget", kUpdateWidgetDescription, updateWidget),
      tool<SetWidgetIconArgs>("set_widget_icon", kSetWidgetIconDescription, setWidgetIcon),
      tool<WidgetIDArgs>("list_versions", kListVersionsDescription, listVersions),
      tool<RevertWidgetArgs>("set_widget_version", kSetWidgetVersionDescription, setWidgetVersion),
      tool<WidgetIDArgs>("set_active_widget", kSetActiveWidgetDescription, setActiveWidget),
      tool<NoArguments>("list_widgets", kListWidgetsDescription, listWidgets),
      tool<WidgetIDArgs>("delete_widget", kDeleteWidgetDescription, deleteWidget),
      tool<PushDataArgs>("push_data", kPushDataDescription, pushData),
      tool<WidgetIDArgs>("get_data_endpoint", kGetDataEndpointDescription, getDataEndpoint),
      tool<StorePutArgs>("store_put", kStorePutDescription, storePut),
      tool<StoreQueryArgs>("store_query", kStoreQueryDescription, storeQuery),
      tool<StoreDeleteArgs>("store_delete", kStoreDeleteDescription, storeDelete),
      tool<RegisterActionArgs>("register_action", kRegisterActionDescription, registerAction),
      tool<NoArguments>("get_widget_guide", kGetWidgetGuideDescription, getWidgetGuide),
  };
}

}  // namespace

const std::vector<Tool>& tools() {
  static const std::vector<Tool> rows = buildTools();
  return rows;
}

boost::json::array toolTable() {
  boost::json::array definitions;
  for (const auto& tool : tools()) {
    definitions.emplace_back(
        boost::json::object{{"name", tool.name}, {"description", tool.description}, {"inputSchema", tool.inputSchema}});
  }
  return definitions;
}

const Tool* findTool(std::string_view name) {
  for (const auto& tool : tools()) {
    if (tool.name == name) return &tool;
  }
  return nullptr;
}

}  // namespace dovel
