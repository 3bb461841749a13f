#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Dovel/Core/HubController.hpp"
#include "Dovel/Core/Observable.hpp"
#include "Dovel/WhatRuns/LaunchSummary.hpp"
#include "Dovel/Widgets/BuiltInWidget.hpp"
#include "DovelKit/Models/WidgetManifest.hpp"

namespace dovel {

// The widget catalogue as the windows show it, and the gallery's built-in
// widgets: install, update, delete, and the first widget after onboarding.
// Used on the controller's thread.
class WidgetService {
 public:
  using Done = HubController::Done;

  // `core` is not owned and must outlive this.
  explicit WidgetService(HubController& core);
  WidgetService(const WidgetService&) = delete;
  WidgetService& operator=(const WidgetService&) = delete;

  [[nodiscard]] const Observable<std::vector<WidgetManifest>>& widgets() const { return widgets_; }
  [[nodiscard]] const Observable<std::optional<std::string>>& activeWidgetId() const { return activeWidgetId_; }
  // How many installed built-ins have an update (see hasUpdate).
  [[nodiscard]] const Observable<int>& updatesAvailableCount() const { return updatesAvailableCount_; }
  // The user has dismissed the first-widget hint (dovel.didShowWidgetHint).
  [[nodiscard]] const Observable<bool>& didShowWidgetHint() const { return didShowWidgetHint_; }
  // Stores the hint as dismissed, for good.
  void dismissWidgetHint();

  // Publishes the tap demo when the catalogue is empty and the document
  // exists (silently nothing otherwise), then refreshes.
  void seedTapDemo(Done done = {});
  // Deletes the widget (an unknown id changes nothing), then refreshes.
  void deleteWidget(const std::string& widgetId, Done done = {});

  // --- Built-in widgets (BuiltInInstaller.cpp)

  // The first catalogue widget (as of the last refresh) made from the row.
  [[nodiscard]] const WidgetManifest* installedManifest(const BuiltInWidget& row) const;
  // The SHA-256 of the row's document, kept once read; nothing without one.
  std::optional<std::string> builtInTemplateHash(const BuiltInWidget& row);
  // Installed, its document readable, and the document differs from the
  // one installed (by template hash; by version for a widget without one).
  bool hasUpdate(const BuiltInWidget& row);
  // Publishes the row's document with its icon and actions (consented) and
  // shows it, then tells the installed handler and refreshes. Nothing when
  // it is installed, its document is missing, or the catalogue is full.
  void installBuiltIn(const BuiltInWidget& row, Done done = {});
  // Runs after each built-in that installBuiltIn put in the catalogue.
  void setInstalledHandler(std::function<void()> handler) { installed_ = std::move(handler); }
  // Replaces the installed widget's document with the row's, the version's
  // changelog entry as its note, and its actions; then refreshes.
  void updateBuiltIn(const BuiltInWidget& row, Done done = {});

  // What each of the row's launch actions starts, as the desktop names it
  // (see launchTargets), read off the controller's thread; then `named`
  // with them, by app.
  void nameLaunches(const BuiltInWidget& row, std::function<void(LaunchTargets)> named);

  // Marks widgets published before the built-ins were known as the
  // built-ins they are (by name), off the controller's thread; then `done`.
  void adoptBuiltIns(Done done);

  // The refresh step: the catalogue and its active widget.
  void applyRefresh(RefreshSnapshot& snapshot);

 private:
  [[nodiscard]] int countUpdates();

  HubController& core_;  // not owned; outlives this
  Observable<std::vector<WidgetManifest>> widgets_;
  Observable<std::optional<std::string>> activeWidgetId_;
  Observable<int> updatesAvailableCount_{0};
  Observable<bool> didShowWidgetHint_;
  std::map<std::string, std::string> templateHashCache_;  // slug to hash
  std::function<void()> installed_;
};

}  // namespace dovel
