#pragma once

#include "Dovel/Core/HubController.hpp"

namespace dovel {

// Feeds the widgets named for them with this computer's figures: "CPU",
// "Memory" and "System" from the statistics feed, the coding agent's usage
// widget from the usage feed. Each pass runs on the background thread and
// writes the widget's data as an agent would.
class WidgetFeeds {
 public:
  using Done = HubController::Done;

  // `core` is not owned and must outlive this.
  explicit WidgetFeeds(HubController& core) : core_(core) {}
  WidgetFeeds(const WidgetFeeds&) = delete;
  WidgetFeeds& operator=(const WidgetFeeds&) = delete;

  // One usage pass: the usage widget's data, or a logged line without one.
  void usagePass(Done done);
  // One statistics pass: both rates are sampled, whichever widgets exist.
  void statisticsPass(Done done);

 private:
  HubController& core_;  // not owned; outlives this
};

}  // namespace dovel
