#include "dovel-mcp/MCPServer.hpp"

#include <array>
#include <iostream>
#include <mutex>

#include "DovelKit/JSON/JSONTexts.hpp"
#include "DovelKit/JSON/JSONWriter.hpp"
#include "DovelKit/JSON/RecordCoding.hpp"
#include "DovelKit/JSON/RepeatedMember.hpp"
#include "dovel-mcp/RequestIdText.hpp"
#include "dovel-mcp/ToolCallPool.hpp"
#include "dovel-mcp/UnheldMessage.hpp"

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
std::string envelope(std::string_view idText, std::string_view member, WriteBody writeBody) {
  JSONWriter writer;
  writer.beginObject();
  writer.key("jsonrpc");
  writer.string("2.0");
  writer.key("id");
  writer.raw(idText);
  writer.key(member);
  writeBody(writer);
  writer.endObject();
  return writer.take();
}

std::string response(std::string_view idText, const boost::json::value& result) {
  return envelope(idText, "result", [&](JSONWriter& writer) { writeDOM(writer, result); });
}

std::string errorResponse(std::string_view idText, int code, std::string_view message) {
  return envelope(idText, "error", [&](JSONWriter& writer) {
    writer.beginObject();
    writer.key("code");
    writer.integer(code);
    writer.key("message");
    writer.string(message);
    writer.endObject();
  });
}

constexpr std::string_view kNoId = "null";

bool isValidId(const boost::json::value& id) {
  return id.is_string() || id.is_int64() || id.is_uint64() || id.is_double();
}

const std::string& lineTooLongMessage() {
  static const std::string text = "Request too large: a message may be at most " + std::to_string(kMaxMCPLineBytes) +
                                  " bytes (the hub accepts widget HTML up to " +
                                  std::to_string(HubLimits::maxHTMLBytes) + " bytes and other data up to " +
                                  std::to_string(HubLimits::maxBodyBytes) + " bytes); it was skipped";
  return text;
}

enum class LineRead { line, tooLong, end };

// Reads one line (without its line feed) into `line`, keeping at most `limit`
// bytes: the rest of a longer line is read and dropped.
LineRead readLine(std::istream& in, std::string& line, std::size_t limit) {
  line.clear();
  bool tooLong = false;
  bool readAny = false;
  char buffer[65'536];
  for (;;) {
    in.getline(buffer, sizeof buffer);
    auto got = static_cast<std::size_t>(in.gcount());
    if (in.bad()) return LineRead::end;
    // Full buffer, no line feed yet: the line goes on.
    bool full = in.fail() && !in.eof() && got == sizeof buffer - 1;
    bool ended = !full && !in.eof();  // the line feed was read (and counted)
    std::size_t kept = ended ? got - 1 : got;
    readAny = readAny || got > 0;
    if (!tooLong && line.size() + kept > limit) {
      tooLong = true;
      line.clear();
      line.shrink_to_fit();
    }
    if (!tooLong) line.append(buffer, kept);
    if (full) {
      in.clear();
      continue;
    }
    if (!ended && !readAny) return LineRead::end;
    if (tooLong) return LineRead::tooLong;
    return LineRead::line;
  }
}

// A tool call's result that reports a failure.
boost::json::object toolError(std::string_view text) {
  return boost::json::object{
      {"content", boost::json::array{boost::json::object{{"type", "text"}, {"text", text}}}},
      {"isError", true},
  };
}

// A call that could not run for want of system resources, in words an agent
// can act on.
std::string resourceErrorResponse(std::string_view idText) {
  return response(idText, toolError("Error: dovel-mcp ran out of system resources for this call; wait for other "
                                    "calls to answer, then try again"));
}

std::string givenTwice(std::string_view member) {
  return "\"" + std::string(member) + "\" is given twice — give each member once";
}

// The text of a parsed line's params.arguments (the last one written, as
// the parse kept it), or nothing.
std::string toolArgumentsText(std::string_view line) {
  auto texts = valueTextsAt(line, {"params", "arguments"});
  return texts.empty() ? std::string() : std::string(texts.back());
}

bool isMethod(const boost::json::value& message, std::string_view method) {
  const auto* object = message.if_object();
  const auto* name = object ? object->if_contains("method") : nullptr;
  return name && name->is_string() && std::string_view(name->get_string()) == method;
}

// The id of the call a cancellation names, when it names one.
const boost::json::value* cancelledId(const boost::json::value& message) {
  const auto* params = message.get_object().if_contains("params");
  const auto* object = params ? params->if_object() : nullptr;
  const auto* id = object ? object->if_contains("requestId") : nullptr;
  return id && (id->is_string() || id->is_number()) ? id : nullptr;
}

// A message of well-formed JSON that holds what the reader does not take
// is no parse error: a tool call is answered with the tool error an agent
// reads, another request as one with invalid params. Nothing runs.
std::optional<std::string> unheldAnswer(const UnheldMessage& message) {
  if (!message.isObject) return errorResponse(kNoId, kInvalidRequest, "Invalid Request");
  // A notification is never answered.
  if (!message.hasId) return std::nullopt;
  const std::string holds = "the message holds " + message.holds;
  // An id the reader does not take cannot be answered.
  if (!message.idText) return errorResponse(kNoId, kInvalidRequest, "Invalid Request: " + holds);
  if (message.method == "tools/call") {
    return response(*message.idText, toolError("Error: the call holds " + message.holds + "; nothing was run"));
  }
  return errorResponse(*message.idText, kInvalidParams, "Invalid params: " + holds);
}

}  // namespace

MCPServer::MCPServer(std::string name, std::string version, boost::json::array tools, ToolCallHandler onCall)
    : name_(std::move(name)), version_(std::move(version)), tools_(std::move(tools)), onCall_(std::move(onCall)) {}

void MCPServer::run(std::istream& in, std::ostream& out) {
  std::mutex outputMutex;
  auto write = [&](const std::string& line) {
    std::lock_guard lock(outputMutex);
    out << line << '\n';
    out.flush();
  };
  ToolCallPool calls(kMaxCallsInFlight, kMaxWaitingCalls, kMaxWaitingCallBytes);

  std::string line;
  for (;;) {
    auto read = readLine(in, line, kMaxMCPLineBytes);
    if (read == LineRead::end) break;
    if (read == LineRead::tooLong) {
      write(errorResponse(kNoId, kInvalidRequest, lineTooLongMessage()));
      continue;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    auto parsed = parseJSON(line);
    // A message with a member given twice is refused as it is read: it
    // neither cancels nor waits for a turn.
    bool whole = parsed && !repeatedMember(line);
    if (whole && isMethod(*parsed, "notifications/cancelled")) {
      if (const auto* id = cancelledId(*parsed)) calls.cancel(*id);
      continue;
    }
    if (!whole || !isMethod(*parsed, "tools/call")) {
      if (auto answer = handleLine(line)) write(*answer);
      continue;
    }
    auto idText = requestIdText(*parsed, line);
    const auto* id = parsed->get_object().if_contains("id");
    boost::json::value idValue = id ? *id : boost::json::value();
    auto argumentsText = toolArgumentsText(line);
    auto bytes = line.size() + argumentsText.size();
    calls.submit(
        std::move(idValue), bytes,
        [this, message = std::move(*parsed), idText, argumentsText = std::move(argumentsText), &write] {
          try {
            if (auto answer = handleMessage(message, idText, std::nullopt, argumentsText)) write(*answer);
          } catch (const std::exception&) {
            write(resourceErrorResponse(idText));
          }
        },
        [idText, &write] { write(resourceErrorResponse(idText)); });
    line = std::string();
  }
  calls.waitUntilIdle();
}

std::optional<std::string> MCPServer::handleLine(std::string_view line) {
  auto parsed = parseJSON(line);
  if (!parsed) {
    if (auto unheld = unheldMessage(line)) return unheldAnswer(*unheld);
    return errorResponse(kNoId, kParseError, "Parse error");
  }
  return handleMessage(*parsed, requestIdText(*parsed, line), repeatedMember(line), toolArgumentsText(line));
}

std::optional<std::string> MCPServer::handleMessage(const boost::json::value& message, std::string_view idText,
                                                    const std::optional<std::string>& repeated,
                                                    std::string_view argumentsText) {
  const auto* object = message.if_object();
  if (!object) return errorResponse(kNoId, kInvalidRequest, "Invalid Request");
  // Which of two ids was meant is unknown, so the answer names none.
  if (repeated == "id") return errorResponse(kNoId, kInvalidRequest, "Invalid Request: " + givenTwice("id"));
  const auto* id = object->if_contains("id");
  if (id && !isValidId(*id)) return errorResponse(kNoId, kInvalidRequest, "Invalid Request");
  const auto* method = object->if_contains("method");
  const auto* jsonrpc = object->if_contains("jsonrpc");
  if (!jsonrpc || *jsonrpc != "2.0" || !method || !method->is_string()) {
    // A response from the client (it sends none we asked for) needs no answer.
    if (id && !method && (object->contains("result") || object->contains("error"))) return std::nullopt;
    return errorResponse(id ? idText : kNoId, kInvalidRequest, "Invalid Request");
  }
  // Notifications (no id) are never answered.
  if (!id) return std::nullopt;
  // Parsing kept only the last of a member given twice: which one was meant
  // is unknown, so the message is refused before anything runs.
  if (repeated && !repeated->starts_with("params.")) {
    return errorResponse(idText, kInvalidRequest, "Invalid Request: " + givenTwice(*repeated));
  }

  static const boost::json::object kNoParams;
  const auto* paramsValue = object->if_contains("params");
  if (paramsValue && !paramsValue->is_object()) return errorResponse(idText, kInvalidParams, "Invalid params");
  const auto& params = paramsValue ? paramsValue->get_object() : kNoParams;

  std::string_view name = method->get_string();
  if (repeated) {
    std::string_view member = std::string_view(*repeated).substr(7);
    if (name != "tools/call") return errorResponse(idText, kInvalidParams, "Invalid params: " + givenTwice(member));
    // An agent reads a tool's error; the arguments are what it wrote.
    if (member.starts_with("arguments.")) member.remove_prefix(10);
    return response(idText, toolError("Error: " + givenTwice(member)));
  }
  if (name == "initialize") return response(idText, initializeResult(params));
  if (name == "ping") return response(idText, boost::json::object{});
  if (name == "tools/list") return response(idText, boost::json::object{{"tools", tools_}});
  if (name == "tools/call") {
    std::optional<std::string> error;
    auto result = callTool(params, argumentsText, error);
    if (error) return errorResponse(idText, kInvalidParams, *error);
    return response(idText, result);
  }
  return errorResponse(idText, kMethodNotFound, "Method not found: " + std::string(name));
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

boost::json::value MCPServer::callTool(const boost::json::object& params, std::string_view argumentsText,
                                       std::optional<std::string>& error) const {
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
  auto result = onCall_(std::string(name->get_string()), argumentObject,
                        arguments && arguments->is_object() ? argumentsText : std::string_view());
  return boost::json::object{
      {"content", boost::json::array{boost::json::object{{"type", "text"}, {"text", result.text}}}},
      {"isError", result.isError},
  };
}

}  // namespace dovel
