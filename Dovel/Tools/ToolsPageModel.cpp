#include "Dovel/Tools/ToolsPageModel.hpp"

#include <QVariantMap>

#include <algorithm>

namespace dovel {

namespace {

std::vector<AgentInfo> agentsOf(const HubControllerObject& hub) {
  std::vector<AgentInfo> agents;
  for (const auto& client : hub.mcpClients()) {
    const auto row = client.toMap();
    agents.push_back({row["id"].toString().toStdString(), row["name"].toString().toStdString()});
  }
  return agents;
}

// The face's status texts back as values; a text it does not know counts as no status.
std::map<std::string, MCPRegistrationStatus> statusesOf(const HubControllerObject& hub) {
  std::map<std::string, MCPRegistrationStatus> statuses;
  const auto published = hub.mcpStatuses();
  for (auto entry = published.begin(); entry != published.end(); ++entry) {
    for (auto status : {MCPRegistrationStatus::notInstalled, MCPRegistrationStatus::installed,
                        MCPRegistrationStatus::needsUpdate}) {
      if (entry.value().toString().toStdString() == toString(status)) statuses[entry.key().toStdString()] = status;
    }
  }
  return statuses;
}

CLIInstallState linkStateOf(const HubControllerObject& hub) {
  const auto text = hub.cliInstall().toStdString();
  for (auto state : {CLIInstallState::installed, CLIInstallState::differs}) {
    if (text == toString(state)) return state;
  }
  return CLIInstallState::notInstalled;
}

}  // namespace

void ToolsPageModel::setHub(HubControllerObject* hub) {
  if (hub_ == hub) return;
  hub_ = hub;
  Q_EMIT hubChanged();
}

QVariantList ToolsPageModel::tabs() const {
  if (!hub_) return {};
  const auto agents = agentsOf(*hub_);
  QVariantList tabs;
  for (const auto& id : toolsTabIds(agents)) {
    tabs.append(QVariantMap{{"id", QString::fromStdString(id)},
                            {"title", QString::fromStdString(toolsTabTitle(id, agents))}});
  }
  return tabs;
}

QString ToolsPageModel::shown() const {
  return selected_.isEmpty() ? QString::fromUtf8(toolsTab::library.data(), toolsTab::library.size()) : selected_;
}

ToolsState ToolsPageModel::state() const {
  return {.agents = agentsOf(*hub_), .statuses = statusesOf(*hub_), .cliInstall = linkStateOf(*hub_)};
}

void ToolsPageModel::show() {
  if (!hub_ || !selected_.isEmpty()) return;
  selected_ = QString::fromStdString(initialToolsSelection(state()));
  Q_EMIT selectedChanged();
  apply();
}

void ToolsPageModel::choose(const QString& id) {
  if (!hub_ || id == selected_) return;
  const auto ids = toolsTabIds(agentsOf(*hub_));
  if (std::ranges::find(ids, id.toStdString()) == ids.end()) return;
  selected_ = id;
  Q_EMIT selectedChanged();
  apply();
}

void ToolsPageModel::apply() {
  if (!hub_ || selected_.isEmpty()) return;
  for (const auto& call : toolCallsFor(selected_.toStdString(), state())) {
    if (call.target == ToolCall::Target::commandLink) {
      hub_->setCLIInstalled(call.install);
    } else {
      hub_->setMCPRegistered(call.install, QString::fromStdString(call.agentId));
    }
  }
}

}  // namespace dovel
