#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Dovel/Core/HubController.hpp"
#include "Dovel/Core/Observable.hpp"
#include "Dovel/Platform/AgentRegistrations.hpp"
#include "DovelKit/MCP/CLIInstallState.hpp"
#include "DovelKit/MCP/MCPRegistrationStatus.hpp"

namespace dovel {

// The tools the application installs for the user: the MCP server's entry
// in the agents' files and the `dovel` command. Used on the controller's thread.
class AgentTools {
 public:
  using Done = HubController::Done;
  // Called on the controller's thread with what went wrong, in words for the
  // user, or nothing when the change was made.
  using ProblemDone = std::function<void(const std::optional<std::string>& problem)>;

  // `core` is not owned and must outlive this.
  explicit AgentTools(HubController& core);
  AgentTools(const AgentTools&) = delete;
  AgentTools& operator=(const AgentTools&) = delete;

  // Agent id to the state of its entry.
  [[nodiscard]] const Observable<std::map<std::string, MCPRegistrationStatus>>& mcpStatuses() const {
    return mcpStatuses_;
  }
  // Agent id to why its file cannot be changed, for the agents whose file cannot.
  [[nodiscard]] const Observable<std::map<std::string, std::string>>& mcpNotes() const { return mcpNotes_; }
  [[nodiscard]] const Observable<CLIInstallState>& cliInstall() const { return cliInstall_; }
  // The folder the `dovel` link is, or would be, in.
  [[nodiscard]] const Observable<std::string>& cliInstallDirPath() const { return cliInstallDirPath_; }
  // Whether that folder is on the user's PATH.
  [[nodiscard]] const Observable<bool>& cliOnPath() const { return cliOnPath_; }
  // Agent id to why its last change failed and what to do, until a change
  // of that agent succeeds.
  [[nodiscard]] const Observable<std::map<std::string, std::string>>& mcpProblems() const { return mcpProblems_; }
  // Why the last change of the link failed and what to do; empty once one succeeds.
  [[nodiscard]] const Observable<std::string>& cliProblem() const { return cliProblem_; }

  // The agents whose configuration can carry the MCP server, in menu order.
  [[nodiscard]] std::vector<AgentInfo> mcpClients() const;
  // Reads the agents' files and assigns mcpStatuses and mcpNotes when they changed.
  void refreshMCPStatuses(Done done = {});
  // Looks for the link and assigns the three cliInstall fields that changed.
  void refreshCLIStatus(Done done = {});
  // Writes or removes the agent's entry (an unknown agent changes nothing),
  // refreshes the statuses, then reports. A problem is also logged and kept
  // in mcpProblems.
  void setMCPRegistered(bool install, const std::string& agentId, ProblemDone done = {});
  // Makes the link, or removes the links to the tool, refreshes the status,
  // then reports. A problem is also logged and kept in cliProblem.
  void setCLIInstalled(bool install, ProblemDone done = {});

 private:
  HubController& core_;  // not owned; outlives this
  Observable<std::map<std::string, MCPRegistrationStatus>> mcpStatuses_;
  Observable<std::map<std::string, std::string>> mcpNotes_;
  Observable<CLIInstallState> cliInstall_{CLIInstallState::notInstalled};
  Observable<std::string> cliInstallDirPath_;
  Observable<bool> cliOnPath_{true};
  Observable<std::map<std::string, std::string>> mcpProblems_;
  Observable<std::string> cliProblem_;
};

}  // namespace dovel
