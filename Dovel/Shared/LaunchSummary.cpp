#include "Dovel/Shared/LaunchSummary.hpp"

#include <variant>

namespace dovel {

namespace {

// A type in words: what opening it opens.
std::string typeInWords(std::string_view type) {
  static const std::map<std::string_view, std::string_view> known = {
      {"x-scheme-handler/mailto", "mail links"},
      {"x-scheme-handler/sms", "text message links"},
      {"text/calendar", "calendar files"},
      {"text/plain", "text files"},
  };
  if (auto found = known.find(type); found != known.end()) return std::string(found->second);
  constexpr std::string_view scheme = "x-scheme-handler/";
  if (type.starts_with(scheme)) return std::string(type.substr(scheme.size())) + " links";
  return std::string(type) + " files";
}

}  // namespace

std::string launchSummary(std::string_view app, const AppSearchPaths& paths) {
  const bool isType = isContentTypeName(app);
  const auto found = findApp(app, paths);
  if (!found) {
    if (isType) return "Nothing on this computer opens " + typeInWords(app);
    return "Launch " + std::string(app) + " (not on this computer)";
  }
  const std::string name = found->name.empty() ? std::string(app) : found->name;
  if (isType) return "Launch " + name + " (" + typeInWords(app) + ")";
  return "Launch " + name;
}

std::map<std::string, std::string> launchSummaries(const std::vector<ActionDefinition>& actions,
                                                   const AppSearchPaths& paths) {
  std::map<std::string, std::string> summaries;
  for (const auto& action : actions) {
    const auto* launch = std::get_if<WidgetCapability::LaunchApp>(&action.capability.kind);
    if (launch && !summaries.contains(launch->app)) summaries.emplace(launch->app, launchSummary(launch->app, paths));
  }
  return summaries;
}

}  // namespace dovel
