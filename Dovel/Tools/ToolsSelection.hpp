#pragma once

#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "Dovel/Platform/AgentRegistrations.hpp"
#include "DovelKit/MCP/CLIInstallState.hpp"
#include "DovelKit/MCP/MCPRegistrationStatus.hpp"

namespace dovel {

// The tools page's choice of how widgets get made: one tab per way, and
// the controller calls that make the files follow the chosen tab.
namespace toolsTab {
inline constexpr std::string_view library = "none";
inline constexpr std::string_view commandLine = "cli";
}  // namespace toolsTab

// What the page decides from: the controller's agents (in menu order), the
// statuses it last published (an agent may have none yet) and the link's.
struct ToolsState {
  std::vector<AgentInfo> agents;
  std::map<std::string, MCPRegistrationStatus> statuses;
  CLIInstallState cliInstall = CLIInstallState::notInstalled;
};

// One controller call: setMCPRegistered(install, agentId) for an agent,
// setCLIInstalled(install) for the command-line link.
struct ToolCall {
  enum class Target { agent, commandLink };

  Target target = Target::agent;
  std::string agentId;  // empty for the link
  bool install = false;

  bool operator==(const ToolCall&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ToolCall& call);

// The tab ids in display order: the library, the command line, then each agent's id.
std::vector<std::string> toolsTabIds(const std::vector<AgentInfo>& agents);

// "Library", "CLI", an agent's name, or the id itself when it is none of those.
std::string toolsTabTitle(std::string_view id, const std::vector<AgentInfo>& agents);

// The tab the page opens on: the first agent whose registration is current,
// else the command line when its link is installed, else the library.
std::string initialToolsSelection(const ToolsState& state);

// The calls that make the files follow `selection`: the chosen agent is
// registered unless its registration is current, every other agent with a
// current registration loses it, and the link is made for the command-line
// tab unless installed and removed for any other tab when installed. An
// outdated registration of an agent not chosen and a link that leads
// elsewhere are left alone. Agents first, in menu order; the link last.
std::vector<ToolCall> toolCallsFor(std::string_view selection, const ToolsState& state);

}  // namespace dovel
