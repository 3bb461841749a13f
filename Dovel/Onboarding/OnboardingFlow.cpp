/*
 * Implements the onboarding pages as a small state machine, driven by events from the view and
 * answers from the services. Button events go through advance and goBack, which refuse while a
 * page change runs; goTo starts that change and a runtime timer ends it. Permission answers, the
 * paired-count read and both timers capture alive_ weakly, so any that fire after destruction
 * return at once. Each state change ends in changed(), which calls the observer if one is set.
 */
#include "Dovel/Onboarding/OnboardingFlow.hpp"

namespace dovel {

OnboardingFlow::OnboardingFlow(OnboardingServices services, ControllerRuntime& runtime)
    : services_(std::move(services)), runtime_(runtime) {}

OnboardingFlow::~OnboardingFlow() {
  if (transition_) runtime_.cancel(*transition_);
  if (autoAdvance_) runtime_.cancel(*autoAdvance_);
}

void OnboardingFlow::pairedCountChanged(int pairedCount) {
  pairedCount_ = pairedCount;
  // The flag tells success_ whether the pairing page is showing; only when it answers true does
  // the auto-advance timer start.
  if (success_.countChanged(pairedCount, step_ == OnboardingStep::pair)) {
    autoAdvance_ = runtime_.after(autoAdvanceDelay, [this, alive = std::weak_ptr(alive_)] {
      if (!alive.lock()) return;
      autoAdvance_.reset();
      // The state is checked again when the timer fires, because a press, a page change or a lost
      // success since then drops the advance.
      if (step_ != OnboardingStep::pair || !showPaired()) return;
      // The flag is set before advance so the observer already sees it during advance's changed().
      // Afterwards it stays only if the tools page was actually reached, since advance refuses
      // while a transition runs.
      steppedByItself_ = true;
      advance();
      steppedByItself_ = step_ == OnboardingStep::tools;
    });
  }
  changed();
}

bool OnboardingFlow::canAdvance() const { return step_ != OnboardingStep::pair || pairedCount_ > 0; }

std::string OnboardingFlow::primaryLabel() const {
  switch (step_) {
    case OnboardingStep::welcome:
      // Once the permission is refused, the button opens the settings instead of asking again (see
      // requestLocalNetwork).
      return netDenied_ ? "Open Settings" : "Get started";
    case OnboardingStep::pair:
      return "Continue";
    case OnboardingStep::tools:
      // Only the "none" tab gives "Finish"; no selection or any other id gives "Install".
      return toolsSelection_ == "none" ? "Finish" : "Install";
  }
  return {};
}

OnboardingFlow::Tint OnboardingFlow::primaryTint() const {
  return step_ == OnboardingStep::pair && showPaired() ? Tint::green : Tint::accent;
}

bool OnboardingFlow::backAvailable() const { return step_ == OnboardingStep::pair && !showPaired(); }

bool OnboardingFlow::showsWebsiteLink() const { return step_ == OnboardingStep::pair && pairedCount_ == 0; }

void OnboardingFlow::advance() {
  // A press cancels the pending auto-advance, so the timer cannot advance a second time after the
  // user moved on.
  if (!canAdvance() || transitioning_) return;
  cancelAutoAdvance();
  switch (step_) {
    case OnboardingStep::welcome:
      // The page does not change here; it changes only when a granted answer reaches
      // serveForPairing.
      requestLocalNetwork();
      break;
    case OnboardingStep::pair:
      goTo(OnboardingStep::tools, true);
      break;
    case OnboardingStep::tools:
      if (services_.complete) services_.complete();
      break;
  }
  changed();
}

void OnboardingFlow::goBack() {
  if (transitioning_ || !backAvailable()) return;
  goTo(OnboardingStep::welcome, false);
  changed();
}

void OnboardingFlow::becameActive() {
  // The request is repeated only on the welcome page after a refusal, and never while an answer is
  // still pending.
  if (step_ != OnboardingStep::welcome || !netDenied_ || checking_) return;
  ask([this](bool granted) {
    if (!granted) return;
    netDenied_ = false;
    serveForPairing();
  });
}

void OnboardingFlow::setToolsSelection(std::optional<std::string> selection) {
  if (selection == toolsSelection_) return;
  toolsSelection_ = std::move(selection);
  changed();
}

void OnboardingFlow::requestLocalNetwork() {
  if (netDenied_) {
    if (services_.openLocalNetworkSettings) services_.openLocalNetworkSettings();
    return;
  }
  // While an answer is pending, further presses do nothing, so only one request is open at a time.
  if (checking_) return;
  ask([this](bool granted) {
    if (!granted) {
      netDenied_ = true;
      return;
    }
    serveForPairing();
  });
}

// Starts the hub and moves to the pairing page; the devices read now are
// the ones paired before it, whenever the list catches up with them.
void OnboardingFlow::serveForPairing() {
  if (services_.startServer) services_.startServer();
  if (services_.readPairedCount) {
    services_.readPairedCount([this, alive = std::weak_ptr(alive_)](int pairedCount) {
      if (!alive.lock()) return;
      success_.appeared(pairedCount);
      changed();
    });
  }
  // The page change happens at once, while the count's answer may come later; success_ takes its
  // baseline only from that answer.
  goTo(OnboardingStep::pair, true);
}

// One permission request at a time; `then` runs with the answer once
// checking is over, and the observer hears of both.
void OnboardingFlow::ask(std::function<void(bool granted)> then) {
  // Checking is announced before the request because the answer may come synchronously and clear
  // it within this same call.
  checking_ = true;
  changed();
  services_.requestAuthorization([this, alive = std::weak_ptr(alive_), then = std::move(then)](bool granted) {
    if (!alive.lock()) return;
    checking_ = false;
    then(granted);
    changed();
  });
}

void OnboardingFlow::goTo(OnboardingStep target, bool forward) {
  forward_ = forward;
  step_ = target;
  transitioning_ = true;
  // Cancelling the earlier timer keeps it from ending the new transition early.
  if (transition_) runtime_.cancel(*transition_);
  transition_ = runtime_.after(transitionTime, [this, alive = std::weak_ptr(alive_)] {
    if (!alive.lock()) return;
    transition_.reset();
    transitioning_ = false;
    changed();
  });
}

void OnboardingFlow::cancelAutoAdvance() {
  if (!autoAdvance_) return;
  runtime_.cancel(*autoAdvance_);
  autoAdvance_.reset();
}

void OnboardingFlow::changed() {
  if (observer_) observer_();
}

}  // namespace dovel
