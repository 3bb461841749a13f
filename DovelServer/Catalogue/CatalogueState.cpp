#include "DovelServer/Catalogue/CatalogueState.hpp"

namespace dovel {

Snapshot snapshotOf(const CatalogueState& state) {
  Snapshot snapshot;
  snapshot.activeWidgetId = state.activeWidgetId;
  snapshot.activeByDevice.emplace(state.activeByDevice.begin(), state.activeByDevice.end());
  snapshot.activeVersion = state.activeVersion;
  snapshot.widgets.reserve(state.manifestByID.size());
  for (const auto& [id, manifest] : state.manifestByID) {
    StoredWidget widget;
    widget.manifest = manifest;
    auto html = state.htmlByID.find(id);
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

}  // namespace dovel
