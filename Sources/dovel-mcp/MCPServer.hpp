#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "DovelKit/Protocol/HubLimits.hpp"

namespace dovel {

// The longest input line read: the largest body the hub accepts, with every
// byte written as a six-character escape, and room for the envelope. A longer
// line cannot be a request the hub would take.
inline constexpr std::size_t kMaxMCPLineBytes = 6 * HubLimits::maxBodyBytes + 65'536;

// Tool calls that run at once; each holds a connection to the hub. Further
// calls wait their turn, at most kMaxWaitingCalls of them holding at most
// kMaxWaitingCallBytes of requests (a single one of any size); only beyond
// that does reading the input wait.
inline constexpr std::size_t kMaxCallsInFlight = 16;
inline constexpr std::size_t kMaxWaitingCalls = 256;
inline constexpr std::size_t kMaxWaitingCallBytes = 16u << 20;

// What a tool call answers: one text, marked as an error or not.
struct ToolCallResult {
  std::string text;
  bool isError = false;
};

// `argumentsText`: the call's arguments as the line wrote them.
using ToolCallHandler = std::function<ToolCallResult(const std::string& name, const boost::json::object& arguments,
                                                     std::string_view argumentsText)>;

// Model Context Protocol over standard input and output: JSON-RPC 2.0, one
// message per line. It answers initialize, ping and tools/list itself and
// hands tools/call to the handler. Standard output carries protocol messages
// only.
class MCPServer {
 public:
  MCPServer(std::string name, std::string version, boost::json::array tools, ToolCallHandler onCall);

  // Serves until the input ends and every call in flight has answered. Tool
  // calls run side by side, at most kMaxCallsInFlight at once, the others
  // waiting their turn; every other request is answered as it is read, so
  // ping, initialize and tools/list never wait for the hub. A
  // notifications/cancelled for a call still waiting drops it unanswered.
  // A line longer than kMaxMCPLineBytes is answered with an error and
  // skipped without being kept. A message that gives any member twice, at
  // any depth, is refused before anything runs.
  void run(std::istream& in, std::ostream& out);

  // The answer to one input line, or nothing for a notification.
  std::optional<std::string> handleLine(std::string_view line);

 private:
  // `idText`: the request's id as the answer writes it (requestIdText);
  // `repeated`: where the message gives a member twice (repeatedMember), which
  // refuses it.
  // `argumentsText`: the tool call's arguments as the line wrote them.
  std::optional<std::string> handleMessage(const boost::json::value& message, std::string_view idText,
                                           const std::optional<std::string>& repeated, std::string_view argumentsText);
  boost::json::value initializeResult(const boost::json::object& params) const;
  boost::json::value callTool(const boost::json::object& params, std::string_view argumentsText,
                              std::optional<std::string>& error) const;

  const std::string name_;
  const std::string version_;
  const boost::json::array tools_;
  const ToolCallHandler onCall_;
};

}  // namespace dovel
