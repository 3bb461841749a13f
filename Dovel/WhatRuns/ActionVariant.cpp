#include "Dovel/WhatRuns/ActionVariant.hpp"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <string_view>
#include <variant>

namespace dovel {

namespace {

// A command's row carries the views' own warning mark and shows the command
// on lines of its own: its summary has neither. A program, a script's path
// and an address show as whatRunsPieces shows them.
ShownText rowSummary(const WidgetCapability& capability, CharacterDrawing& drawing, ShownRoom room) {
  const auto said = [](const char* sentence) { return QCoreApplication::translate("ActionVariant", sentence); };
  const auto shown = [&](std::string_view text) { return whatRunsPieces(text, room, drawing); };
  if (const auto* launch = std::get_if<WidgetCapability::LaunchApp>(&capability.kind))
    return sentenceWith(said("Launch %1"), {shown(launch->app)});
  if (const auto* script = std::get_if<WidgetCapability::RunScript>(&capability.kind))
    return sentenceWith(said("Run script %1"), {shown(script->path)});
  if (const auto* request = std::get_if<WidgetCapability::HttpRequest>(&capability.kind))
    return sentenceWith(said("Send %1 request to %2"), {shown(request->method), shown(request->url)});
  return {{.text = said("Run any command:")}};
}

bool holdsNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// Which text of the action holds a NUL, in words; empty when none does.
// No program, argument, path or shell command can hold one: it would run cut.
QString partHoldingNul(const ActionDefinition& action) {
  const auto said = [](const char* part) { return QCoreApplication::translate("ActionVariant", part); };
  if (holdsNul(action.actionId)) return said("its id");
  return std::visit(
      [&](const auto& kind) -> QString {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, WidgetCapability::LaunchApp>) {
          return holdsNul(kind.app) ? said("its program's name") : QString();
        } else if constexpr (std::is_same_v<Kind, WidgetCapability::RunScript>) {
          return holdsNul(kind.path) ? said("its script's path") : QString();
        } else if constexpr (std::is_same_v<Kind, WidgetCapability::RawCommand>) {
          return holdsNul(kind.command) ? said("its command") : QString();
        } else {
          if (holdsNul(kind.method)) return said("its method");
          return holdsNul(kind.url) ? said("its address") : QString();
        }
      },
      action.capability.kind);
}

}  // namespace

QVariantList actionVariants(const std::vector<ActionDefinition>& actions, const LaunchTargets& launchTargets,
                            WhatRunsShowing& showing) {
  QVariantList list;
  auto& room = showing.rowsRoom();
  for (const auto& action : actions) {
    const auto* launch = std::get_if<WidgetCapability::LaunchApp>(&action.capability.kind);
    const auto target = launch ? launchTargets.find(launch->app) : launchTargets.end();
    const ShownText summary = target != launchTargets.end()
                                  ? launchSummary(launch->app, target->second, showing.row(), room.next())
                                  : rowSummary(action.capability, showing.row(), room.next());
    room.spend(summary);
    QVariantMap map{{"actionId", QString::fromStdString(action.actionId)},
                    {"description", QString::fromStdString(action.description.value_or(""))},
                    {"summary", plainText(summary)},
                    {"summaryPieces", toQml(summary)},
                    {"advanced", action.capability.isAdvanced()},
                    {"requiresConfirmation", action.requiresConfirmation}};
    if (const auto* command = std::get_if<WidgetCapability::RawCommand>(&action.capability.kind)) {
      const auto pieces = whatRunsPieces(command->command, room.next(), showing.command());
      room.spend(pieces);
      map.insert("command", QString::fromStdString(command->command));
      map.insert("commandPieces", toQml(pieces));
      map.insert("commandCut", std::any_of(pieces.begin(), pieces.end(), [](const ShownPiece& piece) {
                   return piece.kind == ShownPiece::Kind::note;
                 }));
    }
    if (action.argKeys) {
      QStringList keys;
      for (const auto& key : *action.argKeys) keys.append(QString::fromStdString(key));
      map.insert("argKeys", keys);
    }
    if (const auto part = partHoldingNul(action); !part.isEmpty()) {
      map.insert("cannotRun", QCoreApplication::translate("ActionVariant",
                                                          "Never runs, even if allowed: %1 holds a NUL character "
                                                          "(\\u0000), which no program, path or command can hold. "
                                                          "Ask the widget's maker to register it again.")
                                  .arg(part));
    }
    list.append(map);
  }
  return list;
}

}  // namespace dovel
