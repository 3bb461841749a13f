// The MCP server's handling of one input line, with a table of the tools'
// argument records and their generated schemas, and a tool-call handler that
// checks and decodes each record as the tools do (the tools themselves send to the hub,
// which the fuzz build lacks). The input is one line.
//
// Properties: an answer is one line of JSON-RPC 2.0: an object with
// "jsonrpc":"2.0", an "id" (the request's own when it had a valid one, null
// when it gave two) and exactly one of "result" and "error"; errors carry an
// integer code and a text; tools/list answers the table unchanged; only
// notifications and client responses go unanswered; decoded arguments
// encode and read back equal.

#include <boost/json/serialize.hpp>

#include <functional>
#include <map>

#include "DovelKit/JSON/RecordCoding.hpp"
#include "DovelKit/JSON/RepeatedMember.hpp"
#include "DovelKit/Models/Action.hpp"
#include "DovelKit/Models/MCPToolDTOs.hpp"
#include "DovelKit/Models/StoreRecord.hpp"
#include "FuzzCheck.hpp"
#include "dovel-mcp/ArgumentCheck.hpp"
#include "dovel-mcp/InputSchema.hpp"
#include "dovel-mcp/MCPServer.hpp"

using namespace dovel;
using fuzz::check;
namespace json = boost::json;

namespace {

using Decoder = std::function<ToolCallResult(const json::object&)>;

struct FuzzTool {
  Decoder decode;
  json::object inputSchema;
};

template <class Args>
FuzzTool tool() {
  auto decode = [](const json::object& arguments) -> ToolCallResult {
    if (auto refused = argumentRefusal<Args>("tool", arguments, {})) return {"Error: " + *refused, true};
    auto decoded = decodeDOM<Args>(json::value(arguments));
    if (!decoded) return {"Error: " + decoded.error().message(), true};
    auto encoded = encodeJSON(*decoded);
    check(bool(encoded), "decoded arguments encode");
    auto again = decodeJSON<Args>(*encoded);
    check(again && *again == *decoded, "encoded arguments read back equal");
    return {*encoded, false};
  };
  return {decode, inputSchema<Args>({})};
}

struct NoArguments {
  static constexpr auto fields = std::tuple{};
};

FuzzTool withoutArguments() {
  return {[](const json::object&) { return ToolCallResult{"done", false}; }, inputSchema<NoArguments>({})};
}

// Each tool's argument record, as the tools decode them.
const std::map<std::string, FuzzTool, std::less<>>& fuzzTools() {
  static const std::map<std::string, FuzzTool, std::less<>> table{
      {"get_widget_guide", withoutArguments()},
      {"pair_status", withoutArguments()},
      {"list_widgets", withoutArguments()},
      {"publish_widget", tool<PublishWidgetArgs>()},
      {"update_widget", tool<UpdateWidgetArgs>()},
      {"set_active_widget", tool<WidgetIDArgs>()},
      {"set_widget_icon", tool<SetWidgetIconArgs>()},
      {"list_versions", tool<WidgetIDArgs>()},
      {"set_widget_version", tool<RevertWidgetArgs>()},
      {"delete_widget", tool<WidgetIDArgs>()},
      {"push_data", tool<PushDataArgs>()},
      {"get_data_endpoint", tool<WidgetIDArgs>()},
      {"store_put", tool<StorePutArgs>()},
      {"store_query", tool<StoreQueryArgs>()},
      {"store_delete", tool<StoreDeleteArgs>()},
      {"register_action", tool<RegisterActionArgs>()},
  };
  return table;
}

json::array toolTable() {
  json::array definitions;
  for (const auto& [name, tool] : fuzzTools()) {
    definitions.emplace_back(json::object{{"name", name}, {"inputSchema", tool.inputSchema}});
  }
  return definitions;
}

ToolCallResult callTool(const std::string& name, const json::object& arguments, std::string_view argumentsText) {
  // The arguments' text as the line wrote it is the object that was parsed.
  if (!argumentsText.empty()) {
    auto reread = parseJSON(argumentsText);
    check(reread && *reread == json::value(arguments), "the arguments' text reads as the arguments");
  }
  auto found = fuzzTools().find(name);
  if (found == fuzzTools().end()) return {"Error: Unknown tool: " + name, true};
  return found->second.decode(arguments);
}

MCPServer& server() {
  static MCPServer instance("dovel", "1.0", toolTable(), callTool);
  return instance;
}

bool isValidId(const json::value* id) {
  return id && (id->is_string() || id->is_int64() || id->is_uint64() || id->is_double());
}

// The same id: numbers compare by value (their text comes back as written,
// and both texts read as the same double).
bool sameId(const json::value& a, const json::value& b) {
  if (a.is_number() && b.is_number()) return a.to_number<double>() == b.to_number<double>();
  return a == b;
}

void checkAnswer(std::string_view line, const json::value* request, const std::string& answer) {
  check(answer.find('\n') == std::string::npos, "an answer is one line");
  auto parsed = parseJSON(answer);
  check(parsed && parsed->is_object(), "an answer is a JSON object");
  const auto& object = parsed->get_object();
  check(object.if_contains("jsonrpc") && object.at("jsonrpc") == "2.0", "an answer is JSON-RPC 2.0");
  check(object.contains("id"), "an answer has an id");
  check(object.contains("result") != object.contains("error"), "an answer has a result or an error");
  if (const auto* error = object.if_contains("error")) {
    check(error->is_object() && error->get_object().if_contains("code") && error->at("code").is_int64() &&
              error->get_object().if_contains("message") && error->at("message").is_string(),
          "an error has a code and a message");
  }
  const json::object* message = request ? request->if_object() : nullptr;
  const json::value* id = message ? message->if_contains("id") : nullptr;
  if (repeatedMember(line) == "id") {
    // Neither of two ids can be trusted to name the request.
    check(object.at("id").is_null(), "an answer to a message with two ids carries none");
  } else if (isValidId(id)) {
    check(sameId(object.at("id"), *id), "an answer carries the request's id");
  }
  const json::value* method = message ? message->if_contains("method") : nullptr;
  if (isValidId(id) && method && *method == "tools/list" && object.contains("result") &&
      message->at("jsonrpc") == "2.0") {
    check(object.at("result").at("tools") == json::value(toolTable()), "tools/list answers the table");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto line = fuzz::text(data, size);
  auto answer = server().handleLine(line);
  auto request = parseJSON(line);
  if (answer) {
    checkAnswer(line, request ? &*request : nullptr, *answer);
    return 0;
  }
  // Unanswered: a notification or a response from the client.
  check(request && request->is_object(), "only JSON objects go unanswered");
  const auto& message = request->get_object();
  const bool notification = !message.contains("id") && message.if_contains("jsonrpc") &&
                            message.at("jsonrpc") == "2.0" && message.if_contains("method") &&
                            message.at("method").is_string();
  const bool clientResponse = isValidId(message.if_contains("id")) && !message.contains("method") &&
                              (message.contains("result") || message.contains("error"));
  check(notification || clientResponse, "only notifications and client responses go unanswered");
  return 0;
}
