/*
 * Decides one consent pass without side effects: waiting widgets are split into automatic grants
 * and ones still waiting, then the single request the sheet shows is picked, preferring the open
 * one.
 */
#include "Dovel/Consent/ConsentPass.hpp"

#include <algorithm>

namespace dovel {

bool needsPersonalConsent(const std::vector<ActionDefinition>& actions) {
  return std::any_of(actions.begin(), actions.end(),
                     [](const ActionDefinition& action) { return action.capability.isAdvanced(); });
}

namespace {

ConsentRequest requestFor(const WaitingWidget& widget) {
  return {widget.widgetId, widget.name, sortedByActionId(widget.actions)};
}

}  // namespace

ConsentPassOutcome decideConsent(const ConsentPassInput& input) {
  ConsentPassOutcome outcome;
  std::vector<const WaitingWidget*> stillWaiting;
  for (const auto& widget : input.waiting) {
    // Auto-consent passes over a widget with an advanced action, which keeps waiting for a person.
    if (input.autoConsent && !needsPersonalConsent(widget.actions)) {
      outcome.grant.push_back({widget.widgetId, widget.actions});
    } else {
      stillWaiting.push_back(&widget);
    }
  }

  if (input.pending) {
    const auto open = std::find_if(stillWaiting.begin(), stillWaiting.end(), [&](const WaitingWidget* widget) {
      return widget->widgetId == input.pending->widgetId;
    });
    if (open != stillWaiting.end()) {
      outcome.pending = requestFor(**open);
      return outcome;
    }
  }
  for (const auto* widget : stillWaiting) {
    // Put-off widgets are skipped for a new request; the open-request check above does not consult
    // dismissed.
    if (input.dismissed.contains(widget->widgetId)) continue;
    outcome.pending = requestFor(*widget);
    break;
  }
  return outcome;
}

}  // namespace dovel
