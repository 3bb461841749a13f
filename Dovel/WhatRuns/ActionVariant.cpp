/*
 * Builds one QML map per action for the sheet of what a widget runs. Each map holds a short
 * summary, the full command for raw commands, "Show all" entries for texts that were cut, and a
 * note when the hub will never run the action. Summaries and commands take their room from the
 * showing's shared room and spend it, in row order. Cut texts are handed to the showing to be kept
 * whole, and the row refers to them.
 */
#include "Dovel/WhatRuns/ActionVariant.hpp"

#include <QCoreApplication>
#include <QStringList>

#include <map>
#include <string_view>
#include <utility>
#include <variant>

#include "Dovel/WhatRuns/SummaryParts.hpp"
#include "DovelKit/Models/KeptTexts.hpp"

namespace dovel {

namespace {

// Translates under the "ActionVariant" context, the same one the QT_TRANSLATE_NOOP entries below
// are marked with, so both share one translation table.
QString said(const char* sentence) { return QCoreApplication::translate("ActionVariant", sentence); }

// A command's row carries the views' own warning mark and shows the command
// on lines of its own: its summary has neither. A program, a script's path
// and an address show as `shown` shows them.
ShownText rowSummary(const WidgetCapability& capability, SummaryParts& shown) {
  if (const auto* launch = std::get_if<WidgetCapability::LaunchApp>(&capability.kind))
    return sentenceWith(said("Launch %1"), {shown(launch->app, WhatRunsPart::program)});
  if (const auto* script = std::get_if<WidgetCapability::RunScript>(&capability.kind))
    return sentenceWith(said("Run script %1"), {shown(script->path, WhatRunsPart::script)});
  if (const auto* request = std::get_if<WidgetCapability::HttpRequest>(&capability.kind))
    return sentenceWith(said("Send %1 request to %2"),
                        {shown(request->method, WhatRunsPart::method), shown(request->url, WhatRunsPart::address)});
  // A raw command gets only this lead-in; actionVariants shows its text separately as
  // commandPieces.
  return {{.text = said("Run any command:")}};
}

// Why the action never runs, in words; empty when it can. The runner
// refuses an action by the rule for kept texts: the note follows it.
QString whyItNeverRuns(const ActionDefinition& action) {
  const auto text = unkeptText(action.actionId, action.capability);
  // When no text is unkept the action can run, and the note stays empty.
  if (!text) return {};
  // Keys are the member names unkeptText reports; any other member falls back to "one of its
  // texts".
  static const std::map<std::string_view, const char*> parts = {
      {"actionId", QT_TRANSLATE_NOOP("ActionVariant", "its id")},
      {"capability.app", QT_TRANSLATE_NOOP("ActionVariant", "its program's name")},
      {"capability.path", QT_TRANSLATE_NOOP("ActionVariant", "its script's path")},
      {"capability.command", QT_TRANSLATE_NOOP("ActionVariant", "its command")},
      {"capability.method", QT_TRANSLATE_NOOP("ActionVariant", "its method")},
      {"capability.url", QT_TRANSLATE_NOOP("ActionVariant", "its address")},
  };
  const auto found = parts.find(text->member);
  const auto part = said(found != parts.end() ? found->second : QT_TRANSLATE_NOOP("ActionVariant", "one of its texts"));
  switch (text->fault) {
    case TextFault::holdsNUL:
      return said(
                 "Never runs, even if allowed: %1 holds a NUL character (\\u0000), which no program, path or "
                 "command can hold. Ask the widget's maker to register it again.")
          .arg(part);
    case TextFault::notUTF8:
      // notUTF8 falls through to the UTF-8 message below, as does any fault the switch does not
      // list.
      break;
  }
  return said(
             "Never runs, even if allowed: %1 is not UTF-8 text, as every program, path and command the hub keeps "
             "must be. Ask the widget's maker to register it again.")
      .arg(part);
}

// A text the row shows cut, kept whole by the sheet's showing, as its "Show all" opens it.
QVariantMap showAll(WholeText whole, bool alone, WhatRunsShowing& showing) {
  // With a single cut text the button just says "Show all"; with several, each is labelled by its
  // part so they can be told apart.
  QVariantMap entry{{"title", wholeTitle(whole.part)},
                    {"label", alone ? said("Show all") : showWholeNaming(whole.part)},
                    {"commandFace", whole.face == SheetFace::command}};
  entry.insert("whole", showing.keepWhole(std::move(whole)));
  return entry;
}

}  // namespace

QVariantList actionVariants(const std::vector<ActionDefinition>& actions, const LaunchTargets& launchTargets,
                            WhatRunsShowing& showing) {
  QVariantList list;
  auto& room = showing.rowsRoom();
  for (const auto& action : actions) {
    const auto* launch = std::get_if<WidgetCapability::LaunchApp>(&action.capability.kind);
    // Only a launch whose program has a launch target gets the launch summary; every other action
    // uses rowSummary.
    const auto target = launch ? launchTargets.find(launch->app) : launchTargets.end();
    // Each row's parts are shaped with the room that remains at this point, after earlier rows
    // have spent theirs.
    SummaryParts shown(showing.row(), room.next());
    const ShownText summary = target != launchTargets.end() ? launchSummary(launch->app, target->second, shown)
                                                            : rowSummary(action.capability, shown);
    room.spend(summary);
    // Taken after the summary is built, so it holds the summary's shortened parts; a cut command
    // is added below.
    auto cut = shown.takeCut();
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
      // The command is measured outside `shown`, so its cut is added to the list by hand.
      if (isCut(pieces)) cut.push_back({.text = command->command, .part = WhatRunsPart::command});
    }
    QVariantList showAlls;
    // Moving texts out of `cut` leaves its size unchanged, so `alone` is true for every entry only
    // when there is exactly one.
    for (auto& whole : cut) showAlls.append(showAll(std::move(whole), cut.size() == 1, showing));
    map.insert("showAll", showAlls);
    // argKeys is set only when the action declares them, so QML can tell "no keys given" from an
    // empty list.
    if (action.argKeys) {
      QStringList keys;
      for (const auto& key : *action.argKeys) keys.append(QString::fromStdString(key));
      map.insert("argKeys", keys);
    }
    // The cannotRun key is present only when there is a note, so QML can test for it directly.
    if (const auto why = whyItNeverRuns(action); !why.isEmpty()) map.insert("cannotRun", why);
    list.append(map);
  }
  return list;
}

}  // namespace dovel
