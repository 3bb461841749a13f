#pragma once

#include <QVariantList>
#include <QVariantMap>

#include <vector>

#include "Dovel/WhatRuns/LaunchSummary.hpp"
#include "Dovel/WhatRuns/WhatRunsShowing.hpp"
#include "DovelKit/Models/Action.hpp"

namespace dovel {

// An action as the views show it: actionId, description (empty when none),
// summary (what it does, "Launch …", "Run any command:") as plain text and
// as pieces (summaryPieces, see WhatRunsText), command (a raw command's
// text, absent for other actions), commandPieces (its pieces as its row
// shows them), showAll (each text the row shows cut, its head and tail
// only, in the order the row shows them: a program, a path, an address,
// then the command; each {whole, the number `showing` keeps it whole by;
// title, over it opened whole; label, of its button; commandFace, whether
// it shows in the command face, else the row's}), advanced (a raw command,
// its row marked with a warning sign), requiresConfirmation (the device
// asks first), argKeys (absent when any are allowed) and cannotRun (why it
// never runs, by the rule the runner refuses it by; absent for an action
// that can).
// A launch's summary says what `launchTargets` found for its app (see
// launchSummary), so that every view names what it starts alike; one whose
// app it lacks reads "Launch" and the app. What runs shows as `showing`,
// the sheet's, shows it in its rows: drawn by the face of each, within the
// room the rows share, in order.
QVariantList actionVariants(const std::vector<ActionDefinition>& actions, const LaunchTargets& launchTargets,
                            WhatRunsShowing& showing);

}  // namespace dovel
