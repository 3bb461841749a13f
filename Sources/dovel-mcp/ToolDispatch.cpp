#include "ToolDispatch.hpp"

#include "DovelKit/Models/NumberText.hpp"
#include "DovelKit/Models/RecordCoding.hpp"
#include "WidgetGuide.hpp"

namespace dovel {

namespace {

using Text = Expected<std::string, ToolError>;

// Encodes an answered record for the agent.
template <class T>
Text jsonText(const T& value) {
  auto encoded = encodeJSON(value);
  if (!encoded) return Text(ToolError{encoded.error().description});
  return Text(std::move(*encoded));
}

template <class Args>
Expected<Args, ToolError> decodeArguments(const boost::json::object& arguments) {
  auto decoded = decodeDOM<Args>(boost::json::value(arguments));
  if (!decoded) return ToolError{decoded.error().message()};
  return std::move(*decoded);
}

// Runs `request` and, on success, builds the text from its answer.
template <class Result, class MakeText>
Text answer(const ClientResult<Result>& result, MakeText makeText) {
  if (!result) return Text(ToolError{friendlyErrorMessage(result.error())});
  return Text(makeText(*result));
}

}  // namespace

ToolCallResult ToolDispatch::call(const std::string& name, const boost::json::object& arguments) const {
  auto text = handle(name, arguments);
  if (text) return {std::move(*text), false};
  return {"Error: " + text.error().description, true};
}

Text ToolDispatch::handle(const std::string& name, const boost::json::object& arguments) const {
// Decodes the tool's argument record or fails the call before any request.
#define DOVEL_ARGUMENTS(Type, variable)                      \
  auto variable##Decoded = decodeArguments<Type>(arguments); \
  if (!variable##Decoded) return Text(variable##Decoded.error()); \
  auto& variable = *variable##Decoded

  if (name == "get_widget_guide") return Text(widgetGuide());
  if (name == "pair_status") {
    return answer(client_.pairStatus(), [](const PairStatus& status) -> std::string {
      if (!status.paired) return "No device is paired yet — open the Dovel Mac app and scan the QR.";
      return "Paired with " + status.deviceName.value_or("a device") +
             " (connected: " + (status.connected ? "true" : "false") + ").";
    });
  }
  if (name == "publish_widget") {
    DOVEL_ARGUMENTS(PublishWidgetArgs, args);
    args.source = WidgetSource::mcp;
    return answer(client_.publishWidget(args), [](const PublishWidgetResult& result) {
      return "Published. Widget id: " + result.id +
             ". If nothing was on screen it's now active; otherwise it joined the pager — call "
             "set_active_widget(\"" +
             result.id + "\") to bring it forward.";
    });
  }
  if (name == "update_widget") {
    DOVEL_ARGUMENTS(UpdateWidgetArgs, args);
    return answer(client_.updateWidget(args), [&](Done) {
      return "Updated widget " + args.id + ". If it's active, the display reloads it.";
    });
  }
  if (name == "set_active_widget") {
    DOVEL_ARGUMENTS(WidgetIDArgs, args);
    return answer(client_.setActiveWidget(args.id),
                  [&](Done) { return "Now showing widget " + args.id + " on the display."; });
  }
  if (name == "set_widget_icon") {
    DOVEL_ARGUMENTS(SetWidgetIconArgs, args);
    return answer(client_.setWidgetIcon(args), [&](Done) {
      return "Set the " + std::string(enumText(args.icon.kind)) + " icon on widget " + args.id + ".";
    });
  }
  if (name == "list_versions") {
    DOVEL_ARGUMENTS(WidgetIDArgs, args);
    auto result = client_.listVersions(args.id);
    if (!result) return Text(ToolError{friendlyErrorMessage(result.error())});
    return jsonText(*result);
  }
  if (name == "set_widget_version") {
    DOVEL_ARGUMENTS(RevertWidgetArgs, args);
    return answer(client_.revertWidgetAdmin(args), [&](Done) {
      return "Set widget " + args.id + " to v" + std::to_string(args.version) +
             " (selected as live — history unchanged).";
    });
  }
  if (name == "list_widgets") {
    auto result = client_.listWidgets();
    if (!result) return Text(ToolError{friendlyErrorMessage(result.error())});
    return jsonText(*result);
  }
  if (name == "delete_widget") {
    DOVEL_ARGUMENTS(WidgetIDArgs, args);
    return answer(client_.deleteWidget(args.id), [&](Done) { return "Deleted widget " + args.id + "."; });
  }
  if (name == "push_data") {
    DOVEL_ARGUMENTS(PushDataArgs, args);
    return answer(client_.pushDataAdmin(args.id, args.data),
                  [&](Done) { return "Pushed data to " + args.id + "."; });
  }
  if (name == "get_data_endpoint") {
    DOVEL_ARGUMENTS(WidgetIDArgs, args);
    return answer(client_.dataEndpoint(args.id), [](const DataEndpoint& endpoint) {
      return "POST JSON to " + endpoint.url + " with header:\nAuthorization: Bearer " + endpoint.token;
    });
  }
  if (name == "store_put") {
    DOVEL_ARGUMENTS(StorePutArgs, args);
    return answer(client_.storePutAdmin(args), [&](const StorePutResult& result) {
      return "Stored record " + std::to_string(result.id) + " in " + args.id + "/" + args.collection + " (ts " +
             decimalText(result.ts) + ").";
    });
  }
  if (name == "store_query") {
    DOVEL_ARGUMENTS(StoreQueryArgs, args);
    auto result = client_.storeQueryAdmin(args);
    if (!result) return Text(ToolError{friendlyErrorMessage(result.error())});
    return jsonText(*result);
  }
  if (name == "store_delete") {
    DOVEL_ARGUMENTS(StoreDeleteArgs, args);
    return answer(client_.storeDeleteAdmin(args), [&](const StoreDeleteResult& result) {
      return "Deleted " + std::to_string(result.deleted) + " record(s) from " + args.id + "/" + args.collection + ".";
    });
  }
  if (name == "register_action") {
    DOVEL_ARGUMENTS(RegisterActionArgs, args);
    return answer(client_.registerAction(args), [&](Done) {
      return "Registered action '" + args.actionId + "' on widget " + args.widgetId +
             ", pending approval. It won't fire until the user approves it on the Mac (a prompt appears there). "
             "Once approved, the widget triggers it via window.DOVEL.trigger(\"" +
             args.actionId + "\", {...}).";
    });
  }
#undef DOVEL_ARGUMENTS
  return Text(ToolError{"Unknown tool: " + name});
}

}  // namespace dovel
