#include "Dovel/Consent/ConsentObject.hpp"

#include <QJSEngine>

#include "Dovel/WhatRuns/ActionVariant.hpp"

namespace dovel {

QVariantMap toQml(const ConsentRequest& request, WhatRunsShowing& showing) {
  return {{"widgetId", toQml(request.widgetId)},
          {"name", toQml(request.name)},
          {"actions", actionVariants(request.actions, request.launchTargets, showing)},
          {"showing", QVariant::fromValue(&showing)}};
}

QVariantMap toQml(const std::map<std::string, WidgetActionStatus>& statuses) {
  QVariantMap map;
  for (const auto& [widgetId, status] : statuses)
    map.insert(toQml(widgetId), QVariantMap{{"consented", status.consented}});
  return map;
}

ConsentObject::ConsentObject(ConsentService& consent, QObject* parent) : QObject(parent), consent_(consent) {
  showRequest();
}

void ConsentObject::setAutoConsentEnabled(const bool& enabled) { consent_.setAutoConsentEnabled(enabled); }

// A new question is a new sheet: its texts are decided afresh, and the
// last one's showing goes once the views have let it go.
void ConsentObject::showRequest() {
  if (showing_) showing_->deleteLater();
  showing_ = nullptr;
  pendingConsent_.clear();
  if (const auto& request = consent_.pendingConsent().value()) {
    showing_ = new WhatRunsShowing(this);
    QJSEngine::setObjectOwnership(showing_, QJSEngine::CppOwnership);
    pendingConsent_ = toQml(*request, *showing_);
  }
  Q_EMIT pendingConsentChanged();
}

}  // namespace dovel
