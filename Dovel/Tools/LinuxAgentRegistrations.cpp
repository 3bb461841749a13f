/*
 * Adapts the configuration editor to the platform's agent registrations: agents() copies each
 * client's id and name, and statuses() and setRegistered() pass the write token read from the
 * keychain store on every call, or an empty string when none is stored.
 */
#include "Dovel/Tools/LinuxAgentRegistrations.hpp"

#include "DovelKit/Crypto/DovelKeychain.hpp"
#include "DovelKit/Crypto/KeychainAccount.hpp"

namespace dovel {

namespace {

std::string writeToken() { return DovelKeychain::string(KeychainAccount::writeToken).value_or(""); }

}  // namespace

std::vector<AgentInfo> LinuxAgentRegistrations::agents() const {
  std::vector<AgentInfo> agents;
  for (const auto& client : registration_.clients()) agents.push_back({client.id, client.name});
  return agents;
}

std::map<std::string, MCPEntryState> LinuxAgentRegistrations::statuses() {
  return registration_.statuses(writeToken());
}

std::optional<std::string> LinuxAgentRegistrations::setRegistered(bool install, const std::string& agentId) {
  for (const auto& client : registration_.clients()) {
    if (client.id != agentId) continue;
    if (auto error = registration_.setRegistered(install, client, writeToken())) return error->message;
    return std::nullopt;
  }
  // An id that matches no client reaches here and reports no problem, with no file touched.
  return std::nullopt;
}

}  // namespace dovel
