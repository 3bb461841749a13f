#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Dovel/Core/ControllerRuntime.hpp"
#include "Dovel/Pairing/PairingSuccess.hpp"

namespace dovel {

// The onboarding's pages in order; the value is the page dots' index.
enum class OnboardingStep { welcome = 0, pair = 1, tools = 2 };

// What the onboarding asks of the rest of the application.
struct OnboardingServices {
  // Asks whether the local network may be used; calls `answer` once, on the
  // controller's thread (at once or later).
  std::function<void(std::function<void(bool granted)> answer)> requestAuthorization;
  // Starts the hub, so that the pairing page gets its code.
  std::function<void()> startServer;
  // Reads the paired devices afresh and calls `answer` with their count,
  // on the controller's thread (at once or later).
  std::function<void(std::function<void(int pairedCount)> answer)> readPairedCount;
  // Opens the desktop's page where the network permission is given.
  std::function<void()> openLocalNetworkSettings;
  // The user finished the last page.
  std::function<void()> complete;
};

// The onboarding's steps: welcome (asks for the network, then starts the
// hub), pair (waits for a device; a new one shows success and moves on by
// itself after autoAdvanceDelay unless a press comes first) and tools.
// A device is new when the count rises above the one read afresh as the hub
// starts for the pairing page: the list of devices fills only once the hub
// runs, and the pairings stored before onboarding must not look new.
// Each page change takes transitionTime, during which the buttons do
// nothing. Time comes from the runtime, so tests move it by hand.
//
// Lives on the controller's thread; every operation runs there, and every
// change of what the view shows is told to the observer once per operation.
class OnboardingFlow {
 public:
  static constexpr std::chrono::milliseconds transitionTime{450};
  static constexpr std::chrono::milliseconds autoAdvanceDelay{2400};

  enum class Tint { accent, green };

  // `runtime` is not owned and must outlive the flow.
  OnboardingFlow(OnboardingServices services, ControllerRuntime& runtime);
  // Cancels the pending timers; answers that arrive later do nothing.
  ~OnboardingFlow();
  OnboardingFlow(const OnboardingFlow&) = delete;
  OnboardingFlow& operator=(const OnboardingFlow&) = delete;

  void setObserver(std::function<void()> observer) { observer_ = std::move(observer); }

  // --- Events

  // The number of paired devices in the list changed (or is first known).
  void pairedCountChanged(int pairedCount);
  // The primary button (or Return): asks for the network on the welcome
  // page (or opens its settings once refused), moves on from the pairing
  // page, completes on the tools page. Nothing while it cannot advance or
  // a page change runs.
  void advance();
  // The back button: one page back, from the pairing page before success only.
  void goBack();
  // The application became active again: a refused welcome page asks once more.
  void becameActive();
  // The tools page's chosen tab, which names the last button.
  void setToolsSelection(std::optional<std::string> selection);

  // --- What the view shows

  [[nodiscard]] OnboardingStep step() const { return step_; }
  // The direction of the last page change: true from the trailing edge.
  [[nodiscard]] bool forward() const { return forward_; }
  [[nodiscard]] bool transitioning() const { return transitioning_; }
  [[nodiscard]] bool netDenied() const { return netDenied_; }
  [[nodiscard]] bool checking() const { return checking_; }
  [[nodiscard]] bool showPaired() const { return success_.succeeded(); }
  [[nodiscard]] const std::optional<int>& pairedBaseline() const { return success_.baseline(); }
  // The tools page came by itself after a pairing, not by a press.
  [[nodiscard]] bool steppedByItself() const { return steppedByItself_; }

  // False only on the pairing page while no device is paired.
  [[nodiscard]] bool canAdvance() const;
  [[nodiscard]] bool primaryEnabled() const { return canAdvance() && !checking_; }
  [[nodiscard]] std::string primaryLabel() const;
  [[nodiscard]] Tint primaryTint() const;
  // The back button shows (and works) on the pairing page before success.
  [[nodiscard]] bool backAvailable() const;
  // "Visit Website" shows on the pairing page while no device is paired.
  [[nodiscard]] bool showsWebsiteLink() const;

 private:
  void requestLocalNetwork();
  void ask(std::function<void(bool granted)> then);
  void serveForPairing();
  void goTo(OnboardingStep target, bool forward);
  void cancelAutoAdvance();
  void changed();

  OnboardingServices services_;
  ControllerRuntime& runtime_;  // not owned; outlives this
  // Answers and timers hold this weakly: they do nothing once the flow is gone.
  const std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  std::function<void()> observer_;

  OnboardingStep step_ = OnboardingStep::welcome;
  bool forward_ = true;
  bool transitioning_ = false;
  bool netDenied_ = false;
  bool checking_ = false;
  bool steppedByItself_ = false;
  int pairedCount_ = 0;
  PairingSuccess success_;
  std::optional<std::string> toolsSelection_;
  std::optional<ControllerRuntime::TimerId> transition_;
  std::optional<ControllerRuntime::TimerId> autoAdvance_;
};

}  // namespace dovel
