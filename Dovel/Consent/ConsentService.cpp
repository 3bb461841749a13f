// Consent to widget actions: the status pass, the request, the answers.
#include <algorithm>

#include "Dovel/Consent/ConsentService.hpp"

#include "Dovel/Consent/ConsentPass.hpp"
#include "Dovel/Core/ChangeOutcome.hpp"
#include "Dovel/Widgets/WidgetService.hpp"
#include "DovelServer/Catalogue/HubStore.hpp"

namespace dovel {

namespace {

// What one pass reads from the store.
struct ConsentSnapshot {
  std::map<std::string, WidgetActionStatus> statuses;
  std::vector<WaitingWidget> waiting;
};

}  // namespace

ConsentService::ConsentService(HubController& core, const WidgetService& widgets)
    : core_(core), widgets_(widgets), autoConsentEnabled_(core.settings().autoConsentControl()) {}

void ConsentService::setAutoConsentEnabled(bool enabled) {
  autoConsentEnabled_.set(enabled);
  core_.settings().setAutoConsentControl(enabled);
}

void ConsentService::refreshActionStatus(const std::vector<WidgetManifest>& catalogue, Done done) {
  std::vector<std::string> ids;
  for (const auto& widget : catalogue) ids.push_back(widget.id);
  core_.inBackground(
      [store = core_.parts().store, ids = std::move(ids)] {
        ConsentSnapshot snapshot;
        for (const auto& id : ids) {
          auto actions = store->declaredActions(id);
          if (actions.empty()) continue;
          snapshot.statuses[id] = WidgetActionStatus{store->isConsented(id), sortedByActionId(std::move(actions))};
        }
        for (auto& pending : store->pendingConsent()) {
          snapshot.waiting.push_back(
              {std::move(pending.widgetId), std::move(pending.name), std::move(pending.actions)});
        }
        return snapshot;
      },
      [this, done](ConsentSnapshot snapshot) {
        actionStatus_.assign(std::move(snapshot.statuses));
        auto outcome = decideConsent({.waiting = std::move(snapshot.waiting),
                                      .autoConsent = autoConsentEnabled_.value(),
                                      .pending = pendingConsent_.value(),
                                      .dismissed = dismissedConsent_});
        pendingConsent_.assign(std::move(outcome.pending));
        if (outcome.grant.empty()) {
          if (done) done();
          return;
        }
        // The statuses of this pass still show these widgets waiting; the next pass shows them consented.
        core_.inBackground(
            [store = core_.parts().store, grant = std::move(outcome.grant)] {
              for (const auto& id : grant) changeApplied(store->approveConsent(id), "consent to " + id);
              return true;
            },
            [done](bool) {
              if (done) done();
            });
      });
}

void ConsentService::approveConsent(const std::string& widgetId, Done done) {
  dismissedConsent_.erase(widgetId);
  if (pendingConsent_.value() && pendingConsent_.value()->widgetId == widgetId) pendingConsent_.assign(std::nullopt);
  // A grant not saved shows as still waiting after the refresh.
  core_.inBackground([store = core_.parts().store,
                      widgetId] { return changeApplied(store->approveConsent(widgetId), "consent to " + widgetId); },
                     [this, done](bool) { core_.refresh(done); });
}

void ConsentService::dismissConsent(const std::string& widgetId) {
  dismissedConsent_.insert(widgetId);
  if (pendingConsent_.value() && pendingConsent_.value()->widgetId == widgetId) pendingConsent_.assign(std::nullopt);
}

void ConsentService::revokeConsent(const std::string& widgetId, Done done) {
  // Put off at once, so that the next pass does not ask straight away.
  dismissedConsent_.insert(widgetId);
  core_.inBackground(
      [store = core_.parts().store, widgetId] {
        return changeApplied(store->revokeConsent(widgetId), "withdrawing consent from " + widgetId);
      },
      [this, done](bool) { core_.refresh(done); });
}

void ConsentService::reviewActions(const std::string& widgetId, Done done) {
  core_.inBackground(
      [store = core_.parts().store, widgetId] { return store->declaredActions(widgetId); },
      [this, widgetId, done](std::vector<ActionDefinition> actions) {
        const auto& widgets = widgets_.widgets().value();
        const auto manifest = std::find_if(widgets.begin(), widgets.end(),
                                           [&](const WidgetManifest& widget) { return widget.id == widgetId; });
        if (!actions.empty() && manifest != widgets.end()) {
          pendingConsent_.assign(ConsentRequest{widgetId, manifest->name, sortedByActionId(std::move(actions))});
        }
        if (done) done();
      });
}

}  // namespace dovel
