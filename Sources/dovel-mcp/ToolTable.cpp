#include "dovel-mcp/ToolTable.hpp"

#include <optional>
#include <set>
#include <tuple>
#include <type_traits>

#include "DovelKit/Crypto/DataEncoding.hpp"
#include "DovelKit/JSON/RecordCoding.hpp"
#include "DovelKit/Net/DovelClient.hpp"
#include "DovelKit/Protocol/HubLimits.hpp"
#include "DovelKit/Text/DecimalText.hpp"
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
// own to set.
const PropertyNotes& propertyNotes() {
  static const PropertyNotes notes{
      {"icon", {.description = kIconText}},       {"capability", {.description = kCapabilityText}},
      {"actions", {.description = kActionsText}}, {"data", {.description = kJSONText}},
      {"body", {.description = kJSONText}},       {"source", {.listed = false}},
  };
  return notes;
}

// The properties' names, for people.
std::string propertyList(const boost::json::object& properties) {
  std::string names;
  for (const auto& property : properties) {
    names += names.empty() ? "" : ", ";
    names += property.key();
  }
  return names;
}

// The first member of `value`, at any depth, that `schema` does not offer,
// refused by name: a misspelt member (a record id, a confirmation flag)
// must not leave the call wider than meant. Free JSON (data, a record body)
// has no properties and is not looked into. `place` names `value` for
// people; empty at the top.
std::optional<ToolError> unknownMember(std::string_view tool, const boost::json::object& schema,
                                       const boost::json::value& value, const std::string& place) {
  if (const auto* properties = schema.if_contains("properties"); properties && value.is_object()) {
    for (const auto& member : value.get_object()) {
      const auto* property = properties->get_object().if_contains(member.key());
      if (!property) {
        const auto& offered = properties->get_object();
        if (place.empty()) {
          return ToolError{"unknown argument \"" + std::string(member.key()) + "\" — " + std::string(tool) +
                           (offered.empty() ? " takes no arguments" : " takes " + propertyList(offered))};
        }
        return ToolError{"unknown member \"" + std::string(member.key()) + "\" in " + place + " — it takes " +
                         propertyList(offered)};
      }
      std::string inner = place.empty() ? std::string(member.key()) : place + "." + std::string(member.key());
      if (auto refused = unknownMember(tool, property->get_object(), member.value(), inner)) return refused;
    }
  }
  if (const auto* items = schema.if_contains("items"); items && value.is_array()) {
    const auto& elements = value.get_array();
    for (std::size_t i = 0; i < elements.size(); ++i) {
      auto inner = place + "[" + std::to_string(i) + "]";
      if (auto refused = unknownMember(tool, items->get_object(), elements[i], inner)) return refused;
    }
  }
  return std::nullopt;
}

// One row: the schema is read from `Args`'s field table, and a call runs
// `handler` on the decoded record.
template <Record Args>
Tool tool(std::string_view name, std::string_view description, ToolText (*handler)(const DovelClient&, Args&)) {
  auto schema = inputSchema<Args>(propertyNotes());
  return Tool{name, description, schema,
              [name, schema, handler](const DovelClient& hub, const boost::json::object& arguments) -> ToolText {
                boost::json::value value(arguments);
                if (auto refused = unknownMember(name, schema, value, {})) return *refused;
                auto decoded = decodeDOM<Args>(value);
                if (!decoded) return ToolError{decoded.error().message()};
                return handler(hub, *decoded);
              }};
}

// What the hub would refuse as too large (413), refused before it is sent.
std::optional<ToolError> tooLarge(std::string_view what, std::size_t size, std::size_t limit) {
  if (size <= limit) return std::nullopt;
  return ToolError{std::string(what) + " is too large (" + std::to_string(size) + " bytes) — the hub accepts at most " +
                   std::to_string(limit) + " bytes"};
}

std::optional<ToolError> iconTooLarge(const std::optional<WidgetIcon>& icon) {
  if (!icon || icon->kind != WidgetIcon::Kind::png) return std::nullopt;
  // Text that is not base64 is the hub's to judge: it keeps no icon then.
  auto bytes = bytesFromBase64(icon->value);
  if (!bytes) return std::nullopt;
  return tooLarge("the PNG icon", bytes->size(), HubLimits::maxIconPNGBytes);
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

// The widget document, its icon and the whole request, in that order.
template <class Args>
std::optional<ToolError> widgetTooLarge(const Args& args) {
  if (auto error = tooLarge("the widget HTML", args.html.size(), HubLimits::maxHTMLBytes)) return error;
  if (auto error = iconTooLarge(args.icon)) return error;
  return bodyTooLarge("the request", args);
}

// The hub's answer turned into the agent's text, or the failure's own line.
template <class Result, class MakeText>
ToolText answer(const ClientResult<Result>& result, MakeText makeText, CallSubject subject = CallSubject::widget) {
  if (!result) return ToolError{friendlyErrorMessage(result.error(), subject)};
  return ToolText(makeText(*result));
}

// The hub's answer as compact JSON.
template <class Result>
ToolText answerAsJSON(const ClientResult<Result>& result) {
  if (!result) return ToolError{friendlyErrorMessage(result.error())};
  auto encoded = encodeJSON(*result);
  if (!encoded) return ToolError{encoded.error().description};
  return ToolText(std::move(*encoded));
}

// The handlers, one per tool: at most one hub request, then the agent's text.

ToolText pairStatus(const DovelClient& hub, NoArguments&) {
  return answer(hub.pairStatus(), [](const PairStatus& status) -> std::string {
    if (!status.paired) return "No device is paired yet — open the Dovel app and scan the QR.";
    return "Paired with " + status.deviceName.value_or("a device") +
           " (connected: " + (status.connected ? "true" : "false") + ").";
  });
}

ToolText publishWidget(const DovelClient& hub, PublishWidgetArgs& args) {
  args.source = WidgetSource::mcp;
  if (auto error = widgetTooLarge(args)) return *error;
  return answer(hub.publishWidget(args), [](const PublishWidgetResult& result) {
    return "Published. Widget id: " + result.id +
           ". If nothing was on screen it's now active; otherwise it joined the pager — call "
           "set_active_widget(\"" +
           result.id + "\") to bring it forward.";
  });
}

ToolText updateWidget(const DovelClient& hub, UpdateWidgetArgs& args) {
  if (auto error = widgetTooLarge(args)) return *error;
  return answer(hub.updateWidget(args),
                [&](Done) { return "Updated widget " + args.id + ". If it's active, the display reloads it."; });
}

ToolText setWidgetIcon(const DovelClient& hub, SetWidgetIconArgs& args) {
  if (auto error = iconTooLarge(args.icon)) return *error;
  if (auto error = bodyTooLarge("the request", args)) return *error;
  return answer(hub.setWidgetIcon(args), [&](Done) {
    return "Set the " + std::string(enumText(args.icon.kind)) + " icon on widget " + args.id + ".";
  });
}

ToolText listVersions(const DovelClient& hub, WidgetIDArgs& args) { return answerAsJSON(hub.listVersions(args.id)); }

ToolText setWidgetVersion(const DovelClient& hub, RevertWidgetArgs& args) {
  return answer(
      hub.revertWidgetAdmin(args),
      [&](Done) {
        return "Set widget " + args.id + " to v" + std::to_string(args.version) +
               " (selected as live — history unchanged).";
      },
      CallSubject::version);
}

ToolText setActiveWidget(const DovelClient& hub, WidgetIDArgs& args) {
  return answer(hub.setActiveWidget(args.id),
                [&](Done) { return "Now showing widget " + args.id + " on the display."; });
}

ToolText listWidgets(const DovelClient& hub, NoArguments&) { return answerAsJSON(hub.listWidgets()); }

ToolText deleteWidget(const DovelClient& hub, WidgetIDArgs& args) {
  return answer(hub.deleteWidget(args.id), [&](Done) { return "Deleted widget " + args.id + "."; });
}

ToolText pushData(const DovelClient& hub, PushDataArgs& args) {
  if (auto error = bodyTooLarge("the data", args.data)) return *error;
  return answer(
      hub.pushDataAdmin(args.id, args.data), [&](Done) { return "Pushed data to " + args.id + "."; },
      CallSubject::data);
}

ToolText getDataEndpoint(const DovelClient& hub, WidgetIDArgs& args) {
  return answer(hub.dataEndpoint(args.id), [](const DataEndpoint& endpoint) {
    return "POST JSON to " + endpoint.url + " with header:\nAuthorization: Bearer " + endpoint.token;
  });
}

ToolText storePut(const DovelClient& hub, StorePutArgs& args) {
  if (auto error = bodyTooLarge("the record body", args.body)) return *error;
  return answer(
      hub.storePutAdmin(args),
      [&](const StorePutResult& result) {
        return "Stored record " + std::to_string(result.id) + " in " + args.id + "/" + args.collection + " (ts " +
               decimalText(result.ts) + ").";
      },
      CallSubject::record);
}

ToolText storeQuery(const DovelClient& hub, StoreQueryArgs& args) { return answerAsJSON(hub.storeQueryAdmin(args)); }

ToolText storeDelete(const DovelClient& hub, StoreDeleteArgs& args) {
  return answer(hub.storeDeleteAdmin(args), [&](const StoreDeleteResult& result) {
    return "Deleted " + std::to_string(result.deleted) + " record(s) from " + args.id + "/" + args.collection + ".";
  });
}

ToolText registerAction(const DovelClient& hub, RegisterActionArgs& args) {
  if (auto error = bodyTooLarge("the request", args)) return *error;
  return answer(hub.registerAction(args), [&](Done) {
    return "Registered action '" + args.actionId + "' on widget " + args.widgetId +
           ", pending approval. It won't fire until the user approves it on the computer (a prompt appears there). "
           "Once approved, the widget triggers it via window.DOVEL.trigger(\"" +
           args.actionId + "\", {...}).";
  });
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
