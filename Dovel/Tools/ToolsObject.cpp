/*
 * Presents the tools service to QML. Agents become maps of id and name, and statuses become
 * strings keyed by agent id. The toggles forward to the service without waiting for its result;
 * problems arrive through the observed properties.
 */
#include "Dovel/Tools/ToolsObject.hpp"

namespace dovel {

QVariantMap toQml(const std::map<std::string, MCPRegistrationStatus>& statuses) {
  QVariantMap map;
  for (const auto& [agent, status] : statuses) map.insert(toQml(agent), toQml(toString(status)));
  return map;
}

QVariantList ToolsObject::mcpClients() const {
  QVariantList clients;
  for (const auto& agent : tools_.mcpClients()) {
    clients.append(QVariantMap{{"id", toQml(agent.id)}, {"name", toQml(agent.name)}});
  }
  return clients;
}

void ToolsObject::setMCPRegistered(bool install, const QString& agentId) {
  tools_.setMCPRegistered(install, agentId.toStdString());
}

void ToolsObject::setCLIInstalled(bool install) { tools_.setCLIInstalled(install); }

}  // namespace dovel
