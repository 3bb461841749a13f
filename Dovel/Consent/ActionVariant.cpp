/*
 * Converts action definitions into the QVariant maps the views read, taking the summary and
 * advanced flag from the capability; actionVariants keeps the list's order.
 */
#include "Dovel/Consent/ActionVariant.hpp"

#include <QStringList>

namespace dovel {

QVariantMap actionVariant(const ActionDefinition& action) {
  QVariantMap map{{"actionId", QString::fromStdString(action.actionId)},
                  {"description", QString::fromStdString(action.description.value_or(""))},
                  {"summary", QString::fromStdString(action.capability.humanDescription())},
                  {"advanced", action.capability.isAdvanced()},
                  {"requiresConfirmation", action.requiresConfirmation}};
  // argKeys appears only when the action declares them, so a missing key differs from an empty
  // list.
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

}  // namespace dovel
