// Consent to widget actions: the status pass, the request, the answers.
#include <algorithm>
#include <variant>

#include "Dovel/Consent/ConsentService.hpp"

#include "Dovel/Consent/ConsentPass.hpp"
#include "Dovel/Core/ChangeOutcome.hpp"
#include "Dovel/WhatRuns/LaunchSummary.hpp"
#include "Dovel/Widgets/WidgetService.hpp"
#include "DovelServer/Catalogue/HubStore.hpp"

namespace dovel {

namespace {

// What one pass reads from the store.
struct ConsentSnapshot {
  std::map<std::string, WidgetActionStatus> statuses;
  std::vector<WaitingWidget> waiting;
  LaunchTargets launchTargets;  // of the waiting widgets' launch actions
};

// What the request's own launch actions start.
void nameLaunches(std::optional<ConsentRequest>& request, const LaunchTargets& targets) {
  if (!request) return;
  request->launchTargets.clear();
  for (const auto& action : request->actions) {
    const auto* launch = std::get_if<WidgetCapability::LaunchApp>(&action.capability.kind);
    if (!launch) continue;
    if (auto found = targets.find(launch->app); found != targets.end()) request->launchTargets.insert(*found);
  }
}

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
        const auto search = AppSearchPaths::fromEnvironment();
        for (auto& pending : store->pendingConsent()) {
          snapshot.launchTargets.merge(launchTargets(pending.actions, search));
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
        nameLaunches(outcome.pending, snapshot.launchTargets);
        pendingConsent_.assign(std::move(outcome.pending));
        if (outcome.grant.empty()) {
          if (done) done();
          return;
        }
        // The statuses of this pass still show these widgets waiting; the next pass shows them consented.
        core_.inBackground(
            [store = core_.parts().store, grant = std::move(outcome.grant)] {
              for (const auto& widget : grant) {
                // A widget whose actions changed since the pass read them stays waiting for the next pass.
                auto change = store->approveConsent(widget.widgetId, widget.actions);
                if (change.failure() != StoreFailure::changed) changeApplied(change, "consent to " + widget.widgetId);
              }
              return true;
            },
            [done](bool) {
              if (done) done();
            });
      });
}

void ConsentService::approveConsent(const std::string& widgetId, Done done) {
  dismissedConsent_.erase(widgetId);
  const auto& shown = pendingConsent_.value();
  if (!shown || shown->widgetId != widgetId) {
    // No sheet shows this widget's actions: there is nothing the person allowed.
    if (done) done();
    return;
  }
  auto actions = shown->actions;
  pendingConsent_.assign(std::nullopt);
  core_.inBackground([store = core_.parts().store, widgetId,
                      actions = std::move(actions)] { return store->approveConsent(widgetId, actions); },
                     [this, widgetId, done](StoreChange change) {
                       if (change.failure() == StoreFailure::changed) {
                         // The actions changed after the sheet showed them: ask about the ones the widget has now.
                         reviewActions(widgetId, [this, done] { core_.refresh(done); });
                         return;
                       }
                       // A grant not saved shows as still waiting after the refresh.
                       changeApplied(change, "consent to " + widgetId);
                       core_.refresh(done);
                     });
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
      [store = core_.parts().store, widgetId] {
        auto actions = store->declaredActions(widgetId);
        auto targets = launchTargets(actions, AppSearchPaths::fromEnvironment());
        return std::pair{std::move(actions), std::move(targets)};
      },
      [this, widgetId, done](std::pair<std::vector<ActionDefinition>, LaunchTargets> read) {
        auto& [actions, targets] = read;
        const auto& widgets = widgets_.widgets().value();
        const auto manifest = std::find_if(widgets.begin(), widgets.end(),
                                           [&](const WidgetManifest& widget) { return widget.id == widgetId; });
        if (!actions.empty() && manifest != widgets.end()) {
          pendingConsent_.assign(
              ConsentRequest{widgetId, manifest->name, sortedByActionId(std::move(actions)), std::move(targets)});
        }
        if (done) done();
      });
}

}  // namespace dovel
