#include "Dovel/Consent/ConsentObject.hpp"

#include <variant>

#include "Dovel/Shared/ActionVariant.hpp"

namespace dovel {

namespace {

// The actions, each launch named as the desktop names what it starts.
QVariantList namedActionVariants(const ConsentRequest& request) {
  QVariantList list;
  for (const auto& action : request.actions) {
    QVariantMap map = actionVariant(action);
    const auto* launch = std::get_if<WidgetCapability::LaunchApp>(&action.capability.kind);
    if (auto found = launch ? request.launchSummaries.find(launch->app) : request.launchSummaries.end();
        found != request.launchSummaries.end()) {
      map.insert("summary", QString::fromStdString(found->second));
    }
    list.append(map);
  }
  return list;
}

}  // namespace

QVariantMap toQml(const std::optional<ConsentRequest>& request) {
  if (!request) return {};
  return {{"widgetId", toQml(request->widgetId)},
          {"name", toQml(request->name)},
          {"actions", namedActionVariants(*request)}};
}

QVariantMap toQml(const std::map<std::string, WidgetActionStatus>& statuses) {
  QVariantMap map;
  for (const auto& [widgetId, status] : statuses) {
    map.insert(toQml(widgetId),
               QVariantMap{{"consented", status.consented}, {"actions", actionVariants(status.actions)}});
  }
  return map;
}

void ConsentObject::setAutoConsentEnabled(const bool& enabled) { consent_.setAutoConsentEnabled(enabled); }

}  // namespace dovel
