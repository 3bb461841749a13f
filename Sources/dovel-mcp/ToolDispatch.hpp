#pragma once

#include <boost/json/object.hpp>

#include <string>

#include "DovelKit/Models/Expected.hpp"
#include "DovelKit/Net/DovelClient.hpp"
#include "MCPServer.hpp"

namespace dovel {

// Why a tool call failed, as the agent reads it after "Error: ".
struct ToolError {
  std::string description;
};

// Turns one tools/call into at most one hub request and one text for the
// agent. Holds nothing between calls, so calls may run side by side.
class ToolDispatch {
 public:
  // not owned; outlives this
  explicit ToolDispatch(const DovelClient& client) : client_(client) {}

  // The text for the agent, or why the call failed.
  [[nodiscard]] Expected<std::string, ToolError> handle(const std::string& name,
                                                          const boost::json::object& arguments) const;

  // `handle` as a tools/call answer: failures become "Error: …" marked as errors.
  [[nodiscard]] ToolCallResult call(const std::string& name, const boost::json::object& arguments) const;

 private:
  const DovelClient& client_;
};

}  // namespace dovel
