#pragma once

#include "Dovel/Platform/AgentRegistrations.hpp"
#include "Dovel/Platform/MCPRegistration.hpp"

namespace dovel {

// The agents' MCP entries through the configuration editors. The entry's
// write token is read afresh from the keychain store at every call (empty
// when there is none), so a new token shows as an entry that needs an update.
class LinuxAgentRegistrations final : public AgentRegistrations {
 public:
  explicit LinuxAgentRegistrations(MCPRegistrationPlaces places) : registration_(std::move(places)) {}

  [[nodiscard]] std::vector<AgentInfo> agents() const override;
  std::map<std::string, MCPEntryState> statuses() override;
  std::optional<std::string> setRegistered(bool install, const std::string& agentId) override;

 private:
  MCPRegistration registration_;
};

}  // namespace dovel
