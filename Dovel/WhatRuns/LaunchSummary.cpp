#include "Dovel/WhatRuns/LaunchSummary.hpp"

#include <QCoreApplication>
#include <QRegularExpression>

#include <variant>

#include "Dovel/Core/QmlValues.hpp"
#include "Dovel/WhatRuns/WhatRunsText.hpp"

namespace dovel {

namespace {

// A type in words: what opening it opens.
ShownText typeInWords(std::string_view type, SummaryParts& shown) {
  static const std::map<std::string_view, const char*> known = {
      {"x-scheme-handler/mailto", QT_TRANSLATE_NOOP("LaunchSummary", "mail links")},
      {"x-scheme-handler/sms", QT_TRANSLATE_NOOP("LaunchSummary", "text message links")},
      {"text/calendar", QT_TRANSLATE_NOOP("LaunchSummary", "calendar files")},
      {"text/plain", QT_TRANSLATE_NOOP("LaunchSummary", "text files")},
  };
  if (auto found = known.find(type); found != known.end())
    return {{.text = QCoreApplication::translate("LaunchSummary", found->second)}};
  constexpr std::string_view scheme = "x-scheme-handler/";
  if (type.starts_with(scheme))
    return sentenceWith(QCoreApplication::translate("LaunchSummary", "%1 links"),
                        {shown(type.substr(scheme.size()), WhatRunsPart::type)});
  return sentenceWith(QCoreApplication::translate("LaunchSummary", "%1 files"), {shown(type, WhatRunsPart::type)});
}

// A desktop entry's id by the name people know the application by, where
// no entry gives one: an id of one or more dotted parts (".desktop" or not)
// by its last part in words, each word capitalised ("org.gnome.SoundRecorder"
// and "sound-recorder.desktop" read "Sound Recorder"); anything that cannot
// be an id (a path, a name with spaces, a version such as "python3.11", an
// option such as "-rf") as it is written, each character shown.
ShownText entryName(std::string_view app, SummaryParts& shown) {
  // Shown only where it is what the row names, so that a part kept for
  // "Show all" is one the row cut.
  const auto written = [&] { return shown(app, WhatRunsPart::program); };
  QString id = toQml(app);
  if (id.endsWith(".desktop")) id.chop(8);
  static const QRegularExpression entryId(R"(^[A-Za-z0-9][A-Za-z0-9_-]*(\.[A-Za-z][A-Za-z0-9_-]*)*$)");
  if (!entryId.match(id).hasMatch()) return written();
  QString spaced = id.mid(id.lastIndexOf('.') + 1);
  static const QRegularExpression wordStart("([a-z0-9])([A-Z])");
  spaced.replace(wordStart, "\\1 \\2");
  spaced.replace('_', ' ').replace('-', ' ');
  QStringList words = spaced.split(' ', Qt::SkipEmptyParts);
  if (words.isEmpty()) return written();
  for (auto& word : words) word[0] = word[0].toUpper();
  return {{.text = words.join(' ')}};
}

}  // namespace

LaunchTarget launchTarget(std::string_view app, const AppSearchPaths& paths) {
  const auto found = findApp(app, paths);
  return found ? LaunchTarget{.found = true, .name = found->name} : LaunchTarget{};
}

LaunchTargets launchTargets(const std::vector<ActionDefinition>& actions, const AppSearchPaths& paths) {
  LaunchTargets targets;
  for (const auto& action : actions) {
    const auto* launch = std::get_if<WidgetCapability::LaunchApp>(&action.capability.kind);
    if (launch && !targets.contains(launch->app)) targets.emplace(launch->app, launchTarget(launch->app, paths));
  }
  return targets;
}

ShownText launchSummary(std::string_view app, const LaunchTarget& target, SummaryParts& shown) {
  const bool isType = isContentTypeName(app);
  if (!target.found) {
    if (isType)
      return sentenceWith(QCoreApplication::translate("LaunchSummary", "Nothing on this computer opens %1"),
                          {typeInWords(app, shown)});
    return sentenceWith(QCoreApplication::translate("LaunchSummary", "Launch %1 (not on this computer)"),
                        {entryName(app, shown)});
  }
  // A program found as a path or on PATH is named as it is run: a made-up
  // name would hide which program the person allows.
  ShownText name = !target.name           ? shown(app, WhatRunsPart::program)
                   : target.name->empty() ? entryName(app, shown)
                                          : shown(*target.name, WhatRunsPart::program);
  if (isType)
    return sentenceWith(QCoreApplication::translate("LaunchSummary", "Launch %1 (%2)"),
                        {std::move(name), typeInWords(app, shown)});
  return sentenceWith(QCoreApplication::translate("LaunchSummary", "Launch %1"), {std::move(name)});
}

}  // namespace dovel
