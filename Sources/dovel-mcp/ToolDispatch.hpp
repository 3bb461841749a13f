#pragma once

#include <string>

#include <boost/json/object.hpp>

#include "DovelKit/Net/DovelClient.hpp"
#include "dovel-mcp/MCPServer.hpp"
#include "dovel-mcp/Tool.hpp"

namespace dovel {

// Turns one tools/call into at most one hub request and one text for the
// agent. Holds nothing between calls, so calls may run side by side.
class ToolDispatch {
 public:
  // not owned; outlives this
  explicit ToolDispatch(const DovelClient& client) : client_(client) {}

  // Runs the tool named `name`; a name not in the table fails with "Unknown tool: NAME".
  [[nodiscard]] ToolText handle(const std::string& name, const boost::json::object& arguments,
                                std::string_view argumentsText = {}) const;

  // `handle` as a tools/call answer: failures become "Error: …" marked as
  // errors. A character that shows nothing (in a widget's name, say) is
  // written as its escape, so that the agent sees what tells two names apart.
  [[nodiscard]] ToolCallResult call(const std::string& name, const boost::json::object& arguments,
                                    std::string_view argumentsText = {}) const;

 private:
  const DovelClient& client_;
};

}  // namespace dovel
