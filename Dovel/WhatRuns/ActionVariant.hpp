#pragma once

#include <QVariantList>
#include <QVariantMap>

#include <vector>

#include "Dovel/WhatRuns/LaunchSummary.hpp"
#include "DovelKit/Models/Action.hpp"

namespace dovel {

// An action as the views show it: actionId, description (empty when none),
// summary (what it does, "Launch …", "Run any command:") as plain text and
// as pieces (summaryPieces, see WhatRunsText), command (a raw command's
// text, absent for other actions), advanced (a raw command, its row marked
// with a warning sign), requiresConfirmation (the device asks first),
// argKeys (absent when any are allowed) and cannotRun (why it never runs,
// absent for an action that can).
QVariantMap actionVariant(const ActionDefinition& action);
QVariantList actionVariants(const std::vector<ActionDefinition>& actions);
// The same, each launch's summary as `launchSummaries` gives it for its app
// (see launchSummaries), so that every view names what it starts alike.
QVariantList actionVariants(const std::vector<ActionDefinition>& actions, const LaunchSummaries& launchSummaries);

}  // namespace dovel
