/*
 * Keeps the tools page's chosen tab and makes the files follow it. show() picks the first tab from
 * the statuses, and choose() accepts only a listed tab id. Both then call apply(), which asks
 * toolCallsFor for the calls against the latest statuses and sends each one through the tools
 * object. The ids that apply() touched are published as `changed`, so the page shows only their
 * problems.
 */
#include "Dovel/Tools/ToolsPageModel.hpp"

#include <QVariantMap>

#include <algorithm>

namespace dovel {

void ToolsPageModel::setTools(ToolsObject* tools) {
  if (tools_ == tools) return;
  tools_ = tools;
  Q_EMIT toolsChanged();
}

QVariantList ToolsPageModel::tabs() const {
  if (!tools_) return {};
  const auto agents = tools_->service().mcpClients();
  QVariantList tabs;
  for (const auto& id : toolsTabIds(agents)) {
    tabs.append(
        QVariantMap{{"id", QString::fromStdString(id)}, {"title", QString::fromStdString(toolsTabTitle(id, agents))}});
  }
  return tabs;
}

QString ToolsPageModel::shown() const {
  return selected_.isEmpty() ? QString::fromUtf8(toolsTab::library.data(), toolsTab::library.size()) : selected_;
}

ToolsState ToolsPageModel::state() const {
  // Dereferences tools_ unchecked, so every caller checks that tools_ is set first.
  const auto& tools = tools_->service();
  return {
      .agents = tools.mcpClients(), .statuses = tools.mcpStatuses().value(), .cliInstall = tools.cliInstall().value()};
}

void ToolsPageModel::show() {
  if (!tools_ || !selected_.isEmpty()) return;
  selected_ = QString::fromStdString(initialToolsSelection(state()));
  Q_EMIT selectedChanged();
  apply();
}

void ToolsPageModel::choose(const QString& id) {
  if (!tools_ || id == selected_) return;
  const auto ids = toolsTabIds(tools_->service().mcpClients());
  // An id outside the tab list leaves the selection as it was.
  if (std::ranges::find(ids, id.toStdString()) == ids.end()) return;
  selected_ = id;
  Q_EMIT selectedChanged();
  apply();
}

void ToolsPageModel::apply() {
  if (!tools_ || selected_.isEmpty()) return;
  QStringList changed;
  for (const auto& call : toolCallsFor(selected_.toStdString(), state())) {
    if (call.target == ToolCall::Target::commandLink) {
      tools_->setCLIInstalled(call.install);
      changed.append(QString::fromUtf8(toolsTab::commandLine.data(), toolsTab::commandLine.size()));
    } else {
      tools_->setMCPRegistered(call.install, QString::fromStdString(call.agentId));
      changed.append(QString::fromStdString(call.agentId));
    }
  }
  // An unchanged list is not signalled again. A choice that needs no calls gives an empty list, so
  // the page stops showing earlier problems.
  if (changed == changed_) return;
  changed_ = changed;
  Q_EMIT changedChanged();
}

}  // namespace dovel
