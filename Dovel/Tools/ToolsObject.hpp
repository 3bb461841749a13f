#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QVariantList>

#include "Dovel/Core/ObservedProperty.hpp"
#include "Dovel/Core/QmlSingleton.hpp"
#include "Dovel/Tools/AgentTools.hpp"

class QQmlEngine;
class QJSEngine;

namespace dovel {

inline QString toQml(CLIInstallState state) { return toQml(toString(state)); }
// Agent id to "notInstalled", "installed" or "needsUpdate".
QVariantMap toQml(const std::map<std::string, MCPRegistrationStatus>& statuses);

// The agents' entries and the `dovel` link as the views see them: the QML
// singleton `Tools`. Lives on the GUI thread with the service it shows.
class ToolsObject : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(Tools)
  QML_SINGLETON
  // The agents, in menu order: a list of {id, name}.
  Q_PROPERTY(QVariantList mcpClients READ mcpClients CONSTANT)

 public:
  // Shows `tools` (not owned; outlives this) and becomes the instance
  // create() hands to QML.
  explicit ToolsObject(AgentTools& tools, QObject* parent = nullptr) : QObject(parent), tools_(tools) {}
  static ToolsObject* create(QQmlEngine*, QJSEngine*) { return QmlSingleton<ToolsObject>::create(); }

  [[nodiscard]] const AgentTools& service() const { return tools_; }
  [[nodiscard]] QVariantList mcpClients() const;
  // The settings menu's toggles. A change the files refused ends in
  // mcpProblems or cliProblem.
  Q_INVOKABLE void setMCPRegistered(bool install, const QString& agentId);
  Q_INVOKABLE void setCLIInstalled(bool install);

 private:
  AgentTools& tools_;  // not owned; outlives this
  QmlSingleton<ToolsObject> singleton_{this};

  DOVEL_OBSERVED(QVariantMap, mcpStatuses, tools_.mcpStatuses())
  // Agent id to why its file cannot be changed and what to do, for the agents whose file cannot.
  DOVEL_OBSERVED(QVariantMap, mcpNotes, tools_.mcpNotes())
  DOVEL_OBSERVED(QString, cliInstall, tools_.cliInstall())
  DOVEL_OBSERVED(QString, cliInstallDirPath, tools_.cliInstallDirPath())
  DOVEL_OBSERVED(bool, cliOnPath, tools_.cliOnPath())
  // Why installing or removing a tool left things as they were, and what to
  // do: by agent id, and for the `dovel` link.
  DOVEL_OBSERVED(QVariantMap, mcpProblems, tools_.mcpProblems())
  DOVEL_OBSERVED(QString, cliProblem, tools_.cliProblem())
};

}  // namespace dovel
