/*
 * Pure decisions for the tools page, making no calls of their own: the tab ids and titles, the tab
 * to open on, and the controller calls that bring the agents' entries and the link in line with a
 * tab.
 */
#include "Dovel/Tools/ToolsSelection.hpp"

#include <algorithm>

namespace dovel {

std::ostream& operator<<(std::ostream& out, const ToolCall& call) {
  // A bool is written through operator<<, so it shows as 1 or 0 unless the stream has boolalpha
  // set.
  if (call.target == ToolCall::Target::commandLink) return out << "setCLIInstalled(" << call.install << ")";
  return out << "setMCPRegistered(" << call.install << ", " << call.agentId << ")";
}

std::vector<std::string> toolsTabIds(const std::vector<AgentInfo>& agents) {
  // Example: agents a and b give the ids none, cli, a, b.
  std::vector<std::string> ids{std::string(toolsTab::library), std::string(toolsTab::commandLine)};
  for (const auto& agent : agents) ids.push_back(agent.id);
  return ids;
}

std::string toolsTabTitle(std::string_view id, const std::vector<AgentInfo>& agents) {
  if (id == toolsTab::commandLine) return "CLI";
  if (id == toolsTab::library) return "Library";
  const auto agent = std::ranges::find(agents, id, &AgentInfo::id);
  return agent != agents.end() ? agent->name : std::string(id);
}

std::string initialToolsSelection(const ToolsState& state) {
  for (const auto& agent : state.agents) {
    const auto status = state.statuses.find(agent.id);
    // Only `installed` counts here; an agent whose entry needs an update does not open on its tab.
    if (status != state.statuses.end() && status->second == MCPRegistrationStatus::installed) return agent.id;
  }
  if (state.cliInstall == CLIInstallState::installed) return std::string(toolsTab::commandLine);
  return std::string(toolsTab::library);
}

std::vector<ToolCall> toolCallsFor(std::string_view selection, const ToolsState& state) {
  std::vector<ToolCall> calls;
  for (const auto& agent : state.agents) {
    const bool wanted = selection == agent.id;
    const auto status = state.statuses.find(agent.id);
    // An agent with no status yet counts as not registered.
    const bool current = status != state.statuses.end() && status->second == MCPRegistrationStatus::installed;
    // Example: with selection "cli", agent a installed and agent b needing an update, a gets a
    // call removing it and b gets no call, because only installed counts as current and b is not
    // wanted.
    if (wanted != current) calls.push_back({.target = ToolCall::Target::agent, .agentId = agent.id, .install = wanted});
  }
  const bool wantLink = selection == toolsTab::commandLine;
  if (wantLink != (state.cliInstall == CLIInstallState::installed)) {
    calls.push_back({.target = ToolCall::Target::commandLink, .install = wantLink});
  }
  return calls;
}

}  // namespace dovel
