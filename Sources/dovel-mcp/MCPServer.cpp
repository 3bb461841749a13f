#include "dovel-mcp/MCPServer.hpp"

#include <array>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <thread>

#include "DovelKit/JSON/JSONWriter.hpp"
#include "DovelKit/JSON/RecordCoding.hpp"

namespace dovel {

namespace {

// Newest first; a client asking for another version is offered the newest.
constexpr std::array<std::string_view, 5> kProtocolVersions = {"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05",
                                                               "2024-10-07"};

enum ErrorCode : int {
  kParseError = -32700,
  kInvalidRequest = -32600,
  kMethodNotFound = -32601,
  kInvalidParams = -32602,
};

// {"jsonrpc":"2.0","id":…,"<member>":…} with the member written by `writeBody`.
template <class WriteBody>
std::string envelope(const boost::json::value& id, std::string_view member, WriteBody writeBody) {
  JSONWriter writer;
  writer.beginObject();
  writer.key("jsonrpc");
  writer.string("2.0");
  writer.key("id");
  writeDOM(writer, id);
  writer.key(member);
  writeBody(writer);
  writer.endObject();
  return writer.take();
}

std::string response(const boost::json::value& id, const boost::json::value& result) {
  return envelope(id, "result", [&](JSONWriter& writer) { writeDOM(writer, result); });
}

std::string errorResponse(const boost::json::value& id, int code, std::string_view message) {
  return envelope(id, "error", [&](JSONWriter& writer) {
    writer.beginObject();
    writer.key("code");
    writer.integer(code);
    writer.key("message");
    writer.string(message);
    writer.endObject();
  });
}

bool isValidId(const boost::json::value& id) {
  return id.is_string() || id.is_int64() || id.is_uint64() || id.is_double();
}

// Counts tool calls in flight so that the end of input waits for them.
class CallTracker {
 public:
  void begin() {
    std::lock_guard lock(mutex_);
    ++running_;
  }
  void end() {
    std::lock_guard lock(mutex_);
    if (--running_ == 0) idle_.notify_all();
  }
  void waitUntilIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return running_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  int running_ = 0;
};

}  // namespace

MCPServer::MCPServer(std::string name, std::string version, boost::json::array tools, ToolCallHandler onCall)
    : name_(std::move(name)), version_(std::move(version)), tools_(std::move(tools)), onCall_(std::move(onCall)) {}

void MCPServer::run(std::istream& in, std::ostream& out) {
  std::mutex outputMutex;
  CallTracker calls;
  auto write = [&](const std::string& line) {
    std::lock_guard lock(outputMutex);
    out << line << '\n';
    out.flush();
  };

  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    auto parsed = parseJSON(line);
    bool isToolCall = parsed && parsed->is_object() && parsed->get_object().if_contains("method") &&
                      parsed->get_object().at("method") == "tools/call";
    if (!isToolCall) {
      if (auto answer = handleLine(line)) write(*answer);
      continue;
    }
    calls.begin();
    std::thread([this, message = std::move(*parsed), &write, &calls] {
      if (auto answer = handleMessage(message)) write(*answer);
      calls.end();
    }).detach();
  }
  calls.waitUntilIdle();
}

std::optional<std::string> MCPServer::handleLine(std::string_view line) {
  auto parsed = parseJSON(line);
  if (!parsed) return errorResponse(nullptr, kParseError, "Parse error");
  return handleMessage(*parsed);
}

std::optional<std::string> MCPServer::handleMessage(const boost::json::value& message) {
  const auto* object = message.if_object();
  if (!object) return errorResponse(nullptr, kInvalidRequest, "Invalid Request");
  const auto* id = object->if_contains("id");
  if (id && !isValidId(*id)) return errorResponse(nullptr, kInvalidRequest, "Invalid Request");
  const auto* method = object->if_contains("method");
  const auto* jsonrpc = object->if_contains("jsonrpc");
  if (!jsonrpc || *jsonrpc != "2.0" || !method || !method->is_string()) {
    // A response from the client (it sends none we asked for) needs no answer.
    if (id && !method && (object->contains("result") || object->contains("error"))) return std::nullopt;
    return errorResponse(id ? *id : nullptr, kInvalidRequest, "Invalid Request");
  }
  // Notifications (no id) are never answered.
  if (!id) return std::nullopt;

  static const boost::json::object kNoParams;
  const auto* paramsValue = object->if_contains("params");
  if (paramsValue && !paramsValue->is_object()) return errorResponse(*id, kInvalidParams, "Invalid params");
  const auto& params = paramsValue ? paramsValue->get_object() : kNoParams;

  std::string_view name = method->get_string();
  if (name == "initialize") return response(*id, initializeResult(params));
  if (name == "ping") return response(*id, boost::json::object{});
  if (name == "tools/list") return response(*id, boost::json::object{{"tools", tools_}});
  if (name == "tools/call") {
    std::optional<std::string> error;
    auto result = callTool(params, error);
    if (error) return errorResponse(*id, kInvalidParams, *error);
    return response(*id, result);
  }
  return errorResponse(*id, kMethodNotFound, "Method not found: " + std::string(name));
}

boost::json::value MCPServer::initializeResult(const boost::json::object& params) const {
  std::string_view version = kProtocolVersions.front();
  if (const auto* requested = params.if_contains("protocolVersion"); requested && requested->is_string()) {
    for (auto known : kProtocolVersions) {
      if (requested->get_string() == known) version = known;
    }
  }
  return boost::json::object{
      {"protocolVersion", version},
      {"capabilities", boost::json::object{{"tools", boost::json::object{{"listChanged", false}}}}},
      {"serverInfo", boost::json::object{{"name", name_}, {"version", version_}}},
  };
}

boost::json::value MCPServer::callTool(const boost::json::object& params, std::optional<std::string>& error) const {
  const auto* name = params.if_contains("name");
  if (!name || !name->is_string()) {
    error = "Invalid params: tools/call needs a \"name\"";
    return nullptr;
  }
  static const boost::json::object kNoArguments;
  const auto* arguments = params.if_contains("arguments");
  if (arguments && !arguments->is_object() && !arguments->is_null()) {
    error = "Invalid params: \"arguments\" must be an object";
    return nullptr;
  }
  const auto& argumentObject = arguments && arguments->is_object() ? arguments->get_object() : kNoArguments;
  auto result = onCall_(std::string(name->get_string()), argumentObject);
  return boost::json::object{
      {"content", boost::json::array{boost::json::object{{"type", "text"}, {"text", result.text}}}},
      {"isError", result.isError},
  };
}

}  // namespace dovel
