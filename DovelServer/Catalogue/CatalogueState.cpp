/*
 * Turns the in-memory catalogue into the form widgets.json is written from. It also works out
 * which control messages put screens back after a change that could not be saved. The snapshot
 * shares the state's HTML and version pointers instead of copying documents. messagesRestoring
 * takes the state as it was before the failed change, together with the messages already sent for
 * that change.
 */
#include "DovelServer/Catalogue/CatalogueState.hpp"

#include <set>
#include <variant>

namespace dovel {

Snapshot snapshotOf(const CatalogueState& state) {
  Snapshot snapshot;
  snapshot.activeWidgetId = state.activeWidgetId;
  auto& devices = snapshot.activeByDevice.emplace();
  for (const auto& [device, widget] : state.activeByDevice.entries()) {
    // A device that follows the global choice is written with the global widget's id. When there
    // is no global widget, such a device is left out.
    if (auto shown = widget.empty() ? state.activeWidgetId : widget) devices.emplace(device, std::move(*shown));
  }
  snapshot.activeVersion = state.activeVersion;
  snapshot.widgets.reserve(state.manifestByID.size());
  for (const auto& [id, manifest] : state.manifestByID) {
    StoredWidget widget;
    widget.manifest = manifest;
    auto html = state.htmlByID.find(id);
    // A manifest with no HTML gets an empty document, so every snapshot widget holds one.
    widget.html = html == state.htmlByID.end() ? std::make_shared<const std::string>() : html->second;
    if (auto bytes = state.iconBytesByID.find(id); bytes != state.iconBytesByID.end())
      widget.iconPNG = StoredBytes{bytes->second};
    if (auto history = state.versionsByID.find(id); history != state.versionsByID.end())
      widget.versions = history->second;
    snapshot.widgets.push_back(std::move(widget));
  }
  snapshot.actions.emplace(state.actionsByWidget.begin(), state.actionsByWidget.end());
  snapshot.order = state.order;
  snapshot.current.emplace(state.currentVersionByID.begin(), state.currentVersionByID.end());
  snapshot.consented.emplace(state.consentedWidgets.begin(), state.consentedWidgets.end());
  return snapshot;
}

std::vector<ScreenMessage> messagesRestoring(const CatalogueState& state, const std::vector<ScreenMessage>& told) {
  std::vector<ScreenMessage> restoring;
  bool everyDevice = false;
  std::set<std::string> devices;
  // Only reloads and active-widget messages are answered; any other kind already sent is not
  // undone here.
  for (const auto& sent : told) {
    if (std::holds_alternative<control::Reload>(sent.message)) {
      // A reload reads the document the state keeps.
      restoring.push_back(sent);
    } else if (std::holds_alternative<control::SetActiveWidget>(sent.message)) {
      if (sent.deviceId) {
        devices.insert(*sent.deviceId);
      } else {
        everyDevice = true;
      }
    }
  }
  auto activeFor = [&](const std::string& device) -> std::optional<std::string> {
    if (auto shown = state.activeByDevice.shownBy(device, state.activeWidgetId)) return shown;
    return state.activeWidgetId;
  };
  if (everyDevice) {
    // The global choice is sent again only when one existed before.
    if (state.activeWidgetId) restoring.push_back({control::SetActiveWidget{*state.activeWidgetId}, std::nullopt});
    // Devices that follow the global choice hear it above.
    for (const auto& [device, widget] : state.activeByDevice.entries()) {
      if (!widget.empty()) restoring.push_back({control::SetActiveWidget{widget}, device});
    }
  }
  for (const auto& device : devices) {
    if (everyDevice && state.activeByDevice.contains(device)) continue;  // told above
    // Example: `tv` was told to show w2, and before the change `tv` had no entry while w1 was
    // global. shownBy gives nothing, so `tv` is told w1.
    if (auto widget = activeFor(device)) restoring.push_back({control::SetActiveWidget{*widget}, device});
  }
  return restoring;
}

}  // namespace dovel
