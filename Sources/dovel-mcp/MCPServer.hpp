#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace dovel {

// What a tool call answers: one text, marked as an error or not.
struct ToolCallResult {
  std::string text;
  bool isError = false;
};

using ToolCallHandler = std::function<ToolCallResult(const std::string& name, const boost::json::object& arguments)>;

// Model Context Protocol over standard input and output: JSON-RPC 2.0, one
// message per line. It answers initialize, ping and tools/list itself and
// hands tools/call to the handler. Standard output carries protocol messages
// only.
class MCPServer {
 public:
  MCPServer(std::string name, std::string version, boost::json::array tools, ToolCallHandler onCall);

  // Serves until the input ends and every call in flight has answered. Tool
  // calls run side by side; every other request is answered in turn.
  void run(std::istream& in, std::ostream& out);

  // The answer to one input line, or nothing for a notification.
  std::optional<std::string> handleLine(std::string_view line);

 private:
  std::optional<std::string> handleMessage(const boost::json::value& message);
  boost::json::value initializeResult(const boost::json::object& params) const;
  boost::json::value callTool(const boost::json::object& params, std::optional<std::string>& error) const;

  const std::string name_;
  const std::string version_;
  const boost::json::array tools_;
  const ToolCallHandler onCall_;
};

}  // namespace dovel
