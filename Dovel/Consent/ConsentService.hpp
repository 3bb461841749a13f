#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Dovel/Consent/ConsentRequest.hpp"
#include "Dovel/Core/HubController.hpp"
#include "Dovel/Core/Observable.hpp"
#include "DovelKit/Models/WidgetManifest.hpp"

namespace dovel {

class WidgetService;

// Consent to widget actions: each refresh pass reads which widgets have
// actions and which wait for an answer, and holds the one request the
// consent sheet shows; the user's answers go to the store. Used on the
// controller's thread.
class ConsentService {
 public:
  using Done = HubController::Done;

  // `core` and `widgets` are not owned and must outlive this.
  ConsentService(HubController& core, const WidgetService& widgets);
  ConsentService(const ConsentService&) = delete;
  ConsentService& operator=(const ConsentService&) = delete;

  // The request the consent sheet shows; nothing when none is due.
  [[nodiscard]] const Observable<std::optional<ConsentRequest>>& pendingConsent() const { return pendingConsent_; }
  // Widget id to its consent state, for widgets with actions.
  [[nodiscard]] const Observable<std::map<std::string, WidgetActionStatus>>& actionStatus() const {
    return actionStatus_;
  }
  // Approve every waiting widget without asking (dovel.autoConsentControl).
  [[nodiscard]] const Observable<bool>& autoConsentEnabled() const { return autoConsentEnabled_; }
  // Stores, announces and saves the setting, also when it did not change.
  void setAutoConsentEnabled(bool enabled);

  // "Allow" on the open request: withdraws it and allows exactly the
  // actions it showed; then refreshes. When the widget's actions changed in
  // between, nothing is allowed and the request opens again with the new
  // ones. Without an open request for the widget nothing is allowed.
  void approveConsent(const std::string& widgetId, Done done = {});
  // "Not now": the widget is not asked about again during this run unless
  // the user reviews it. The store is not touched.
  void dismissConsent(const std::string& widgetId);
  // Withdraws the consent and puts the widget off; then refreshes.
  void revokeConsent(const std::string& widgetId, Done done = {});
  // Opens the widget's request, when it has actions and is in the catalogue.
  void reviewActions(const std::string& widgetId, Done done = {});
  // Takes the widget out of dismissedConsent, so that it may be asked about again.
  void liftPutOff(const std::string& widgetId) { dismissedConsent_.erase(widgetId); }
  [[nodiscard]] const std::set<std::string>& dismissedConsent() const { return dismissedConsent_; }

  // The refresh step, after the catalogue's: the action statuses and the
  // consent request, for the catalogue just read.
  void refreshActionStatus(const std::vector<WidgetManifest>& catalogue, Done done);

 private:
  HubController& core_;           // not owned; outlives this
  const WidgetService& widgets_;  // not owned; outlives this
  Observable<std::optional<ConsentRequest>> pendingConsent_;
  Observable<std::map<std::string, WidgetActionStatus>> actionStatus_;
  Observable<bool> autoConsentEnabled_;
  std::set<std::string> dismissedConsent_;  // this run only
};

}  // namespace dovel
