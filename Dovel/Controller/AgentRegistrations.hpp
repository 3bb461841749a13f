#pragma once

#include <map>
#include <string>

#include "DovelKit/MCP/MCPRegistrationStatus.hpp"

namespace dovel {

// The MCP server's entries in the agents' configuration files.
class AgentRegistrations {
 public:
  virtual ~AgentRegistrations() = default;
  // Each known agent's id ("claude-code", "codex") with the state of its
  // entry. Reads files: called on the controller's background thread by the
  // configuration-status loop, one call at a time.
  virtual std::map<std::string, MCPRegistrationStatus> statuses() = 0;
};

// Knows no agent: an empty map.
class SilentAgentRegistrations final : public AgentRegistrations {
 public:
  std::map<std::string, MCPRegistrationStatus> statuses() override { return {}; }
};

}  // namespace dovel
