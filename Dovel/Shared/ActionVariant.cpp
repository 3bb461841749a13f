/*
 * Turns action definitions into QVariant maps for views. actionVariant builds one map with the row
 * summary and flags. The list overloads map each action, and the second replaces a launch action's
 * summary with one looked up by its app.
 */
#include "Dovel/Shared/ActionVariant.hpp"

#include <QStringList>

#include <string_view>
#include <variant>

#include "Dovel/Shared/WhatRunsText.hpp"

namespace dovel {

namespace {

// A command's row carries the views' own warning mark and shows the command
// on lines of its own: its summary has neither. A program, a script's path
// and an address show every character they hold.
QString rowSummary(const WidgetCapability& capability) {
  if (const auto* launch = std::get_if<WidgetCapability::LaunchApp>(&capability.kind))
    return "Launch " + whatRunsLine(launch->app);
  if (const auto* script = std::get_if<WidgetCapability::RunScript>(&capability.kind))
    return "Run script " + whatRunsLine(script->path);
  if (const auto* request = std::get_if<WidgetCapability::HttpRequest>(&capability.kind))
    return "Send " + whatRunsLine(request->method) + " request to " + whatRunsLine(request->url);
  // Every kind other than the three above gets this text.
  return "Run any command:";
}

}  // namespace

QVariantMap actionVariant(const ActionDefinition& action) {
  // `description` is empty text when the action has none.
  QVariantMap map{{"actionId", QString::fromStdString(action.actionId)},
                  {"description", QString::fromStdString(action.description.value_or(""))},
                  {"summary", rowSummary(action.capability)},
                  {"advanced", action.capability.isAdvanced()},
                  {"requiresConfirmation", action.requiresConfirmation}};
  // `command` is present only for a raw command.
  if (const auto* command = std::get_if<WidgetCapability::RawCommand>(&action.capability.kind))
    map.insert("command", QString::fromStdString(command->command));
  // Left out when argKeys is unset; an empty list still gives an empty `argKeys`.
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
    // Only a launch action whose app is a key of launchSummaries gets the looked-up text; any
    // other action keeps rowSummary's. With {"editor": "Launch Editor"}, an action launching
    // "editor" shows "Launch Editor".
    if (auto found = launch ? launchSummaries.find(launch->app) : launchSummaries.end(); found != launchSummaries.end())
      map.insert("summary", QString::fromStdString(found->second));
    list.append(map);
  }
  return list;
}

}  // namespace dovel
