#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Dovel/Consent/ConsentRequest.hpp"

namespace dovel {

// A widget that has actions and no consent, as the store lists them.
struct WaitingWidget {
  std::string widgetId;
  std::string name;
  std::vector<ActionDefinition> actions;  // in any order
};

// What one pass of the consent check sees.
struct ConsentPassInput {
  std::vector<WaitingWidget> waiting;  // catalogue order
  bool autoConsent = false;
  std::optional<ConsentRequest> pending;
  std::set<std::string> dismissed;
};

// What the pass does: the widgets to consent to, in order, and the request
// the consent sheet shows afterwards.
struct ConsentPassOutcome {
  std::vector<std::string> grant;
  std::optional<ConsentRequest> pending;
};

// Decides one pass. With auto-consent every waiting widget is consented,
// except one with a raw command among its actions: that one still waits for
// the sheet. Of the widgets left waiting, an open request stays while its
// widget waits; otherwise (withdrawn, or none open) the first one not put
// off is asked about. So at most one request is open at a time.
ConsentPassOutcome decideConsent(const ConsentPassInput& input);

// Whether consenting to these actions needs a person: a raw command can do anything.
bool needsPersonalConsent(const std::vector<ActionDefinition>& actions);

// The actions by actionId, ascending, as requests and statuses show them.
std::vector<ActionDefinition> sortedByActionId(std::vector<ActionDefinition> actions);

}  // namespace dovel
