#include "Dovel/Shared/ActionVariant.hpp"

#include <QStringList>

#include <string_view>
#include <variant>

namespace dovel {

namespace {

// A command's row carries the views' own warning mark: its text has no second sign.
std::string rowSummary(const WidgetCapability& capability) {
  constexpr std::string_view sign = "\u26A0\uFE0F ";
  auto text = capability.humanDescription();
  if (text.starts_with(sign)) text.erase(0, sign.size());
  return text;
}

}  // namespace

QVariantMap actionVariant(const ActionDefinition& action) {
  QVariantMap map{{"actionId", QString::fromStdString(action.actionId)},
                  {"description", QString::fromStdString(action.description.value_or(""))},
                  {"summary", QString::fromStdString(rowSummary(action.capability))},
                  {"advanced", action.capability.isAdvanced()},
                  {"requiresConfirmation", action.requiresConfirmation}};
  if (action.argKeys) {
    QStringList keys;
    for (const auto& key : *action.argKeys) keys.append(QString::fromStdString(key));
    map.insert("argKeys", keys);
  }
  return map;
}

QVariantList actionVariants(const std::vector<ActionDefinition>& actions) {
  QVariantList list;
  for (const auto& action : actions) list.append(actionVariant(action));
  return list;
}

QVariantList actionVariants(const std::vector<ActionDefinition>& actions,
                            const std::map<std::string, std::string>& launchSummaries) {
  QVariantList list;
  for (const auto& action : actions) {
    QVariantMap map = actionVariant(action);
    const auto* launch = std::get_if<WidgetCapability::LaunchApp>(&action.capability.kind);
    if (auto found = launch ? launchSummaries.find(launch->app) : launchSummaries.end(); found != launchSummaries.end())
      map.insert("summary", QString::fromStdString(found->second));
    list.append(map);
  }
  return list;
}

}  // namespace dovel
