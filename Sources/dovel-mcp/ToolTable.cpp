#include "dovel-mcp/ToolTable.hpp"

#include <tuple>

#include "DovelKit/JSON/RecordCoding.hpp"
#include "DovelKit/Net/DovelClient.hpp"
#include "DovelKit/Text/DecimalText.hpp"
#include "dovel-mcp/InputSchema.hpp"
#include "dovel-mcp/ToolDescriptions.hpp"
#include "dovel-mcp/WidgetGuide.hpp"

namespace dovel {

namespace {

// The arguments of a tool that reads none: whatever the call gives is ignored.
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

// One row: the schema is read from `Args`'s field table, and a call runs
// `handler` on the decoded record.
template <Record Args>
Tool tool(std::string_view name, std::string_view description, ToolText (*handler)(const DovelClient&, Args&)) {
  return Tool{name, description, inputSchema<Args>(propertyNotes()),
              [handler](const DovelClient& hub, const boost::json::object& arguments) -> ToolText {
                auto decoded = decodeDOM<Args>(boost::json::value(arguments));
                if (!decoded) return ToolError{decoded.error().message()};
                return handler(hub, *decoded);
              }};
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
  return answer(hub.publishWidget(args), [](const PublishWidgetResult& result) {
    return "Published. Widget id: " + result.id +
           ". If nothing was on screen it's now active; otherwise it joined the pager — call "
           "set_active_widget(\"" +
           result.id + "\") to bring it forward.";
  });
}

ToolText updateWidget(const DovelClient& hub, UpdateWidgetArgs& args) {
  return answer(hub.updateWidget(args),
                [&](Done) { return "Updated widget " + args.id + ". If it's active, the display reloads it."; });
}

ToolText setWidgetIcon(const DovelClient& hub, SetWidgetIconArgs& args) {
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
