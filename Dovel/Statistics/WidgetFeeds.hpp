#pragma once

#include <atomic>
#include <memory>

#include "Dovel/Core/HubController.hpp"

namespace dovel {

// Feeds the widgets named for them with this computer's figures: "CPU",
// "Memory" and "System" from the statistics feed, the coding agent's usage
// widget from the usage feed; and tells the Apps built-in which of its tiles
// can open. Each pass runs on the background thread and writes the widget's
// data as an agent would.
class WidgetFeeds {
 public:
  using Done = HubController::Done;

  // `core` is not owned and must outlive this.
  explicit WidgetFeeds(HubController& core) : core_(core) {}
  WidgetFeeds(const WidgetFeeds&) = delete;
  WidgetFeeds& operator=(const WidgetFeeds&) = delete;

  // One usage pass: the usage widget's data. A missing widget is logged
  // once, and again only after it was found and went missing again.
  void usagePass(Done done);
  // One statistics pass: both rates are sampled, whichever widgets exist.
  void statisticsPass(Done done);
  // One launcher pass: the installed Apps widget gets {"openable": {ACTION
  // ID: whether its application opens here}} for each of its declared
  // actions (only an application that resolves counts for launch-app; other
  // kinds count), pushed only when it differs from the widget's data.
  void launcherPass(Done done);

 private:
  HubController& core_;  // not owned; outlives this
  // Whether the last usage pass found no widget; read and written on the
  // background thread only, shared with work that may outlive this.
  const std::shared_ptr<std::atomic<bool>> usageWidgetMissing_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace dovel
