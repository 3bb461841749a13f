/*
 * Keeps observable state for agent registrations and the command-line link. Each refresh runs the
 * service query through core_.inBackground, then copies the result into the assignable values in
 * the completion. The setters apply the change in the background, log any problem and record it
 * per agent or for the CLI. They then run the matching refresh, and call done with the problem
 * only after it finishes, so the caller sees updated statuses.
 */
#include "Dovel/Tools/AgentTools.hpp"

#include "Dovel/Core/AppLog.hpp"

namespace dovel {

AgentTools::AgentTools(HubController& core) : core_(core) {}

// Asked directly on the calling thread, not through inBackground.
std::vector<AgentInfo> AgentTools::mcpClients() const { return core_.platform().agentRegistrations->agents(); }

void AgentTools::refreshMCPStatuses(Done done) {
  core_.inBackground([registrations = core_.platform().agentRegistrations] { return registrations->statuses(); },
                     [this, done](const std::map<std::string, MCPEntryState>& states) {
                       std::map<std::string, MCPRegistrationStatus> statuses;
                       std::map<std::string, std::string> notes;
                       for (const auto& [agent, state] : states) {
                         statuses[agent] = state.status;
                         // Empty notes are dropped, so `notes` holds only agents with text.
                         if (!state.note.empty()) notes[agent] = state.note;
                       }
                       // Both maps are replaced whole: an agent missing from the new result loses
                       // its status and note.
                       mcpStatuses_.assign(std::move(statuses));
                       mcpNotes_.assign(std::move(notes));
                       if (done) done();
                     });
}

void AgentTools::refreshCLIStatus(Done done) {
  core_.inBackground([link = core_.platform().commandLineLink] { return link->status(); },
                     [this, done](CommandLineLinkStatus status) {
                       cliInstall_.assign(status.state);
                       cliInstallDirPath_.assign(std::move(status.folder));
                       cliOnPath_.assign(status.onPath);
                       if (done) done();
                     });
}

void AgentTools::setMCPRegistered(bool install, const std::string& agentId, ProblemDone done) {
  core_.inBackground([registrations = core_.platform().agentRegistrations, install,
                      agentId] { return registrations->setRegistered(install, agentId); },
                     [this, done, agentId](std::optional<std::string> problem) {
                       if (problem) appLog().error(*problem);
                       // The map is copied, changed and assigned back, so observers see a single
                       // change.
                       auto problems = mcpProblems_.value();
                       if (problem) {
                         problems[agentId] = *problem;
                       } else {
                         // Success clears any earlier problem for this agent and leaves other
                         // agents' entries alone.
                         problems.erase(agentId);
                       }
                       mcpProblems_.assign(std::move(problems));
                       // done is held back until the statuses have been reloaded.
                       refreshMCPStatuses([done, problem] {
                         if (done) done(problem);
                       });
                     });
}

void AgentTools::setCLIInstalled(bool install, ProblemDone done) {
  core_.inBackground([link = core_.platform().commandLineLink, install] { return link->setInstalled(install); },
                     [this, done](std::optional<std::string> problem) {
                       if (problem) appLog().error(*problem);
                       // Success assigns an empty string, which clears any earlier problem.
                       cliProblem_.assign(problem.value_or(""));
                       refreshCLIStatus([done, problem] {
                         if (done) done(problem);
                       });
                     });
}

}  // namespace dovel
