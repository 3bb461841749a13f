#include "Dovel/Consent/ConsentObject.hpp"

#include "Dovel/WhatRuns/ActionVariant.hpp"

namespace dovel {

QVariantMap toQml(const std::optional<ConsentRequest>& request) {
  if (!request) return {};
  return {{"widgetId", toQml(request->widgetId)},
          {"name", toQml(request->name)},
          {"actions", actionVariants(request->actions, request->launchSummaries)}};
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
