// The tools the application installs for the user: the MCP server's entry
// in the agents' files and the `dovel` command; and the onboarding's check
// that the local network may be used.
#include "Dovel/Core/AppLog.hpp"
#include "Dovel/Core/HubController.hpp"

namespace dovel {

std::vector<AgentInfo> HubController::mcpClients() const { return platform_.agentRegistrations->agents(); }

void HubController::refreshMCPStatuses(Done done) {
  inBackground([registrations = platform_.agentRegistrations] { return registrations->statuses(); },
               [this, done](std::map<std::string, MCPRegistrationStatus> statuses) {
                 assign(mcpStatuses_, std::move(statuses), ControllerField::mcpStatuses);
                 if (done) done();
               });
}

void HubController::refreshCLIStatus(Done done) {
  inBackground([link = platform_.commandLineLink] { return link->status(); },
               [this, done](CommandLineLinkStatus status) {
                 assign(cliInstall_, status.state, ControllerField::cliInstall);
                 assign(cliInstallDirPath_, std::move(status.folder), ControllerField::cliInstallDirPath);
                 assign(cliOnPath_, status.onPath, ControllerField::cliOnPath);
                 if (done) done();
               });
}

void HubController::setMCPRegistered(bool install, const std::string& agentId, ProblemDone done) {
  inBackground([registrations = platform_.agentRegistrations, install, agentId] {
    return registrations->setRegistered(install, agentId);
  }, [this, done](std::optional<std::string> problem) {
    if (problem) appLog().error(*problem);
    refreshMCPStatuses([done, problem] {
      if (done) done(problem);
    });
  });
}

void HubController::setCLIInstalled(bool install, ProblemDone done) {
  inBackground([link = platform_.commandLineLink, install] { return link->setInstalled(install); },
               [this, done](std::optional<std::string> problem) {
                 if (problem) appLog().error(*problem);
                 refreshCLIStatus([done, problem] {
                   if (done) done(problem);
                 });
               });
}

void HubController::requestLocalNetworkAuthorization(std::function<void(bool granted)> answer) {
  platform_.networkProbe->requestAuthorization([alive = aliveWeak_, answer = std::move(answer)](bool granted) {
    if (alive.lock() && answer) answer(granted);
  });
}

}  // namespace dovel
