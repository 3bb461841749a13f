#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "DovelKit/MCP/MCPRegistrationStatus.hpp"

namespace dovel {

// One agent whose configuration can carry the MCP server's entry.
struct AgentInfo {
  std::string id;    // the key of its status
  std::string name;  // shown to the user

  bool operator==(const AgentInfo&) const = default;
};

// The state of an agent's entry, and why the application cannot change the
// agent's file, when it cannot (read-only, not a regular file, not valid),
// in words for the user that say what to do; empty when it can.
struct MCPEntryState {
  MCPRegistrationStatus status = MCPRegistrationStatus::notInstalled;
  std::string note;

  bool operator==(const MCPEntryState&) const = default;
};

// The MCP server's entries in the agents' configuration files. Every call
// but `agents` reads or writes files: the controller makes them on its
// background thread, one call at a time.
class AgentRegistrations {
 public:
  virtual ~AgentRegistrations() = default;
  // The known agents, in the order the views list them. Touches no file.
  [[nodiscard]] virtual std::vector<AgentInfo> agents() const = 0;
  // Each known agent's id ("claude-code", "codex") with the state of its entry.
  virtual std::map<std::string, MCPEntryState> statuses() = 0;
  // Writes or removes the entry of agent `agentId`; what went wrong, in
  // words for the user, when the file was left as it was.
  virtual std::optional<std::string> setRegistered(bool install, const std::string& agentId) = 0;
};

// Knows no agent: an empty list and map; changes nothing.
class SilentAgentRegistrations final : public AgentRegistrations {
 public:
  [[nodiscard]] std::vector<AgentInfo> agents() const override { return {}; }
  std::map<std::string, MCPEntryState> statuses() override { return {}; }
  std::optional<std::string> setRegistered(bool, const std::string&) override { return std::nullopt; }
};

}  // namespace dovel
