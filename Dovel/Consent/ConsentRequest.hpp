#pragma once

#include <map>
#include <string>
#include <vector>

#include "Dovel/WhatRuns/LaunchSummary.hpp"
#include "DovelKit/Models/Action.hpp"

namespace dovel {

// One widget's question for consent to its actions, as the consent sheet
// shows it; identified by `widgetId`.
struct ConsentRequest {
  std::string widgetId;
  std::string name;                       // the widget's display name
  std::vector<ActionDefinition> actions;  // by actionId, as sortedByActionId orders them
  // A launch action's app to what it is on this computer.
  LaunchTargets launchTargets;
  friend bool operator==(const ConsentRequest&, const ConsentRequest&) = default;
};

// A widget's consent state, for widgets with at least one action.
struct WidgetActionStatus {
  bool consented = false;
  std::vector<ActionDefinition> actions;  // by actionId, as sortedByActionId orders them
  friend bool operator==(const WidgetActionStatus&, const WidgetActionStatus&) = default;
};

}  // namespace dovel
