#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Dovel/Consent/ConsentRequest.hpp"
#include "Dovel/Shared/ActionOrder.hpp"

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

// Consent to exactly these actions of a widget: the store refuses it when
// the widget's actions are no longer these.
struct ConsentGrant {
  std::string widgetId;
  std::vector<ActionDefinition> actions;
  friend bool operator==(const ConsentGrant&, const ConsentGrant&) = default;
};

// What the pass does: the widgets to consent to, in order, and the request
// the consent sheet shows afterwards.
struct ConsentPassOutcome {
  std::vector<ConsentGrant> grant;
  std::optional<ConsentRequest> pending;
};

// Decides one pass. With auto-consent every waiting widget is consented to
// the actions the pass saw, except one with a raw command among them: that
// one still waits for the sheet. Of the widgets left waiting, an open
// request stays while its widget waits, rebuilt with the actions the widget
// has now, so that the sheet shows what "Allow" grants; otherwise
// (withdrawn, or none open) the first one not put off is asked about. So at
// most one request is open at a time.
ConsentPassOutcome decideConsent(const ConsentPassInput& input);

// Whether consenting to these actions needs a person: a raw command can do anything.
bool needsPersonalConsent(const std::vector<ActionDefinition>& actions);

}  // namespace dovel
