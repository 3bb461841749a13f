/*
 * Builds the translated one-line label for launching an app, or whatever opens a content type,
 * looking the app up in the given AppSearchPaths. typeInWords turns a content type into a phrase.
 * launchSummary picks one of four sentences by whether the app was found and whether its text
 * names a type. launchSummaries runs it once per distinct launched app.
 */
#include "Dovel/Shared/LaunchSummary.hpp"

#include <QCoreApplication>

#include <variant>

#include "Dovel/Core/QmlValues.hpp"

namespace dovel {

namespace {

// A type in words: what opening it opens.
QString typeInWords(std::string_view type) {
  // Strings are only marked for translation here; they are translated when looked up.
  static const std::map<std::string_view, const char*> known = {
      {"x-scheme-handler/mailto", QT_TRANSLATE_NOOP("LaunchSummary", "mail links")},
      {"x-scheme-handler/sms", QT_TRANSLATE_NOOP("LaunchSummary", "text message links")},
      {"text/calendar", QT_TRANSLATE_NOOP("LaunchSummary", "calendar files")},
      {"text/plain", QT_TRANSLATE_NOOP("LaunchSummary", "text files")},
  };
  if (auto found = known.find(type); found != known.end())
    return QCoreApplication::translate("LaunchSummary", found->second);
  constexpr std::string_view scheme = "x-scheme-handler/";
  // A scheme with no entry of its own shows the part after the prefix, so x-scheme-handler/tel
  // gives "tel links"; any other type shows whole, as in "image/png files".
  if (type.starts_with(scheme))
    return QCoreApplication::translate("LaunchSummary", "%1 links").arg(toQml(type.substr(scheme.size())));
  return QCoreApplication::translate("LaunchSummary", "%1 files").arg(toQml(type));
}

}  // namespace

std::string launchSummary(std::string_view app, const AppSearchPaths& paths) {
  const bool isType = isContentTypeName(app);
  const auto found = findApp(app, paths);
  if (!found) {
    if (isType)
      return QCoreApplication::translate("LaunchSummary", "Nothing on this computer opens %1")
          .arg(typeInWords(app))
          .toStdString();
    return QCoreApplication::translate("LaunchSummary", "Launch %1 (not on this computer)")
        .arg(toQml(app))
        .toStdString();
  }
  // A found app with an empty name falls back to the text it was asked for.
  const QString name = toQml(found->name.empty() ? std::string_view(app) : std::string_view(found->name));
  if (isType)
    return QCoreApplication::translate("LaunchSummary", "Launch %1 (%2)").arg(name, typeInWords(app)).toStdString();
  return QCoreApplication::translate("LaunchSummary", "Launch %1").arg(name).toStdString();
}

std::map<std::string, std::string> launchSummaries(const std::vector<ActionDefinition>& actions,
                                                   const AppSearchPaths& paths) {
  std::map<std::string, std::string> summaries;
  for (const auto& action : actions) {
    const auto* launch = std::get_if<WidgetCapability::LaunchApp>(&action.capability.kind);
    // Only LaunchApp actions count, and an app that several actions launch is summarised once,
    // keyed by its text.
    if (launch && !summaries.contains(launch->app)) summaries.emplace(launch->app, launchSummary(launch->app, paths));
  }
  return summaries;
}

}  // namespace dovel
