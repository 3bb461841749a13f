// Consent to widget actions: the status pass, the request, the answers.
#include <algorithm>

#include "Dovel/Consent/ConsentPass.hpp"
#include "Dovel/Core/HubController.hpp"
#include "DovelServer/Catalogue/HubStore.hpp"

namespace dovel {

namespace {

// What one pass reads from the store.
struct ConsentSnapshot {
  std::map<std::string, WidgetActionStatus> statuses;
  std::vector<WaitingWidget> waiting;
};

}  // namespace

void HubController::refreshActionStatus(const std::vector<WidgetManifest>& catalogue, Done done) {
  std::vector<std::string> ids;
  for (const auto& widget : catalogue) ids.push_back(widget.id);
  inBackground([store = store_, ids = std::move(ids)] {
    ConsentSnapshot snapshot;
    for (const auto& id : ids) {
      auto actions = store->declaredActions(id);
      if (actions.empty()) continue;
      snapshot.statuses[id] = WidgetActionStatus{store->isConsented(id), sortedByActionId(std::move(actions))};
    }
    for (auto& pending : store->pendingConsent()) {
      snapshot.waiting.push_back({std::move(pending.widgetId), std::move(pending.name), std::move(pending.actions)});
    }
    return snapshot;
  }, [this, done](ConsentSnapshot snapshot) {
    assign(actionStatus_, std::move(snapshot.statuses), ControllerField::actionStatus);
    auto outcome = decideConsent({.waiting = std::move(snapshot.waiting),
                                  .autoConsent = autoConsentEnabled_,
                                  .pending = pendingConsent_,
                                  .dismissed = dismissedConsent_});
    setPendingConsent(std::move(outcome.pending));
    if (outcome.grant.empty()) {
      if (done) done();
      return;
    }
    // The statuses of this pass still show these widgets waiting; the next pass shows them consented.
    inBackground([store = store_, grant = std::move(outcome.grant)] {
      for (const auto& id : grant) store->approveConsent(id);
      return true;
    }, [done](bool) {
      if (done) done();
    });
  });
}

void HubController::setPendingConsent(std::optional<ConsentRequest> request) {
  assign(pendingConsent_, std::move(request), ControllerField::pendingConsent);
}

void HubController::approveConsent(const std::string& widgetId, Done done) {
  dismissedConsent_.erase(widgetId);
  if (pendingConsent_ && pendingConsent_->widgetId == widgetId) setPendingConsent(std::nullopt);
  inBackground([store = store_, widgetId] { return store->approveConsent(widgetId); },
               [this, done](bool) { refresh(done); });
}

void HubController::dismissConsent(const std::string& widgetId) {
  dismissedConsent_.insert(widgetId);
  if (pendingConsent_ && pendingConsent_->widgetId == widgetId) setPendingConsent(std::nullopt);
}

void HubController::revokeConsent(const std::string& widgetId, Done done) {
  // Put off at once, so that the next pass does not ask straight away.
  dismissedConsent_.insert(widgetId);
  inBackground([store = store_, widgetId] {
    store->revokeConsent(widgetId);
    return true;
  }, [this, done](bool) { refresh(done); });
}

void HubController::reviewActions(const std::string& widgetId, Done done) {
  inBackground([store = store_, widgetId] { return store->declaredActions(widgetId); },
               [this, widgetId, done](std::vector<ActionDefinition> actions) {
                 const auto manifest = std::find_if(widgets_.begin(), widgets_.end(),
                                                    [&](const WidgetManifest& widget) { return widget.id == widgetId; });
                 if (!actions.empty() && manifest != widgets_.end()) {
                   setPendingConsent(ConsentRequest{widgetId, manifest->name, sortedByActionId(std::move(actions))});
                 }
                 if (done) done();
               });
}

}  // namespace dovel
