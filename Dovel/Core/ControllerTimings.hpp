#pragma once

#include <chrono>

namespace dovel {

// The controller's periods and waits. The defaults are the application's;
// tests give their own to a runtime with a hand-moved clock.
struct ControllerTimings {
  using ms = std::chrono::milliseconds;
  ms refreshPeriod{2'000};        // devices, widgets, pairing host
  ms configStatusPeriod{15'000};  // agent registrations and the command-line link
  ms usagePeriod{60'000};         // the agent-usage feed
  ms statisticsPeriod{1'000};     // the processor and memory feed
  ms launcherPeriod{30'000};      // which of the Apps widget's tiles can open
  ms offlineWait{250};            // between the offline message and the stop
  ms firstRetryDelay{1'000};      // after the hub server's first failed run
  ms longestRetryDelay{5'000};    // the delay doubles up to this
};

}  // namespace dovel
