/*
 * Computes the journal's record of one catalogue change and puts such a record back into a state.
 * `changeBetween` compares two states and keeps the small parts in full, the devices whose widget
 * moved, each widget whose manifest, HTML, icon or history differs, and the action tables set or
 * dropped. `changedHistory` lets unchanged history entries travel by version number and leaves out
 * HTML that matches the previous entry. `applyChange` resolves those numbers against the widget's
 * history as it stands in the state, before replacing that history.
 */
#include "DovelServer/Catalogue/CatalogueChange.hpp"

#include <algorithm>

namespace dovel {

namespace {

// Used to check that a number is unique: in a history numbered [1, 2, 2], version 2 counts 2 and
// so cannot name one entry.
std::size_t countOfVersion(const VersionHistory& history, std::int64_t version) {
  return static_cast<std::size_t>(
      std::count_if(history.begin(), history.end(), [&](const auto& entry) { return entry->version == version; }));
}

// An entry goes by number only when its number names it alone on both
// sides; its HTML, the bulk of it, is written only when new.
std::vector<ChangedVersion> changedHistory(const VersionHistory* before, const VersionHistory& after) {
  std::vector<ChangedVersion> result;
  result.reserve(after.size());
  for (const auto& entry : after) {
    // Without a previous history, or with a repeated number on either side, the entry goes in
    // full, since a number could not say which entry it means.
    const bool numbered =
        before && countOfVersion(*before, entry->version) == 1 && countOfVersion(after, entry->version) == 1;
    auto previous = numbered ? std::find_if(before->begin(), before->end(),
                                            [&](const auto& old) { return old->version == entry->version; })
                             : VersionHistory::const_iterator{};
    // The new history still holds the old entry itself, so the number alone is recorded.
    if (numbered && *previous == entry) {
      result.push_back({.kept = entry->version, .entry = std::nullopt});
    } else if (numbered && (*previous)->html == entry->html) {
      StoredVersion withoutHTML = *entry;
      withoutHTML.html.clear();
      result.push_back(
          {.kept = entry->version, .entry = std::make_shared<const StoredVersion>(std::move(withoutHTML))});
    } else {
      result.push_back({.kept = std::nullopt, .entry = entry});
    }
  }
  return result;
}

// Returns a pointer to the mapped value, or null when the key is absent, so callers can test for
// absence and read the value in one step.
template <class Map>
const typename Map::mapped_type* find(const Map& map, const std::string& key) {
  auto found = map.find(key);
  return found == map.end() ? nullptr : &found->second;
}

bool sameWidget(const CatalogueState& before, const CatalogueState& after, const std::string& id,
                const WidgetManifest& manifest) {
  const auto* oldManifest = find(before.manifestByID, id);
  if (!oldManifest || !equal(*oldManifest, manifest)) return false;
  const auto* oldHTML = find(before.htmlByID, id);
  const auto* newHTML = find(after.htmlByID, id);
  // HTML is compared by its shared pointer, not its text; an absent entry counts as null, so HTML
  // replaced with equal text still marks the widget as changed.
  if ((oldHTML ? *oldHTML : nullptr) != (newHTML ? *newHTML : nullptr)) return false;
  const auto* oldIcon = find(before.iconBytesByID, id);
  const auto* newIcon = find(after.iconBytesByID, id);
  if (static_cast<bool>(oldIcon) != static_cast<bool>(newIcon) || (oldIcon && *oldIcon != *newIcon)) return false;
  const auto* oldHistory = find(before.versionsByID, id);
  const auto* newHistory = find(after.versionsByID, id);
  return static_cast<bool>(oldHistory) == static_cast<bool>(newHistory) && (!oldHistory || *oldHistory == *newHistory);
}

// The devices whose widget changed. When every device ends on one widget,
// as after a global choice, the entries that were there go as that widget
// alone. Both maps are sorted by device: one walk through them side by side.
void changedDevices(const CatalogueState& before, const CatalogueState& after, CatalogueChange& change) {
  // Nothing moved, so the three device fields stay empty.
  if (after.activeByDevice.sameEntriesAs(before.activeByDevice)) return;
  std::map<std::string, std::string> added, changed;
  auto old = before.activeByDevice.entries().begin();
  const auto oldEnd = before.activeByDevice.entries().end();
  for (const auto& [device, widget] : after.activeByDevice.entries()) {
    while (old != oldEnd && old->first < device) change.devicesForgotten.push_back((old++)->first);
    if (old == oldEnd || old->first != device) {
      added.emplace_hint(added.end(), device, widget);
    } else if ((old++)->second != widget) {
      changed.emplace_hint(changed.end(), device, widget);
    }
  }
  while (old != oldEnd) change.devicesForgotten.push_back((old++)->first);

  const auto& shown = after.activeByDevice.entries();
  const bool oneWidget = !shown.empty() && std::all_of(shown.begin(), shown.end(), [&](const auto& entry) {
    return entry.second == shown.begin()->second;
  });
  // Example: devices A, B and C all switch from x to y. `everyDeviceShows` becomes y and
  // `devicesShowing` stays empty. A device new in `after` is still listed, as `setAll` only
  // reaches devices already present. With one change, devices are listed singly.
  if (oneWidget && changed.size() > 1) {
    change.everyDeviceShows = shown.begin()->second;
  } else {
    added.merge(changed);
  }
  change.devicesShowing = std::move(added);
}

}  // namespace

CatalogueChange changeBetween(const CatalogueState& before, const CatalogueState& after) {
  CatalogueChange change;
  change.activeWidgetId = after.activeWidgetId;
  changedDevices(before, after, change);
  change.activeVersion = after.activeVersion;
  change.order = after.order;
  change.current.insert(after.currentVersionByID.begin(), after.currentVersionByID.end());
  change.consented.assign(after.consentedWidgets.begin(), after.consentedWidgets.end());

  for (const auto& [id, manifest] : after.manifestByID) {
    if (sameWidget(before, after, id, manifest)) continue;
    ChangedWidget widget;
    widget.manifest = manifest;
    const auto* html = find(after.htmlByID, id);
    const auto* oldHTML = find(before.htmlByID, id);
    // HTML goes along when it is missing on either side or is a different shared string; a widget
    // with no HTML gets an empty one.
    if (!html || !oldHTML || *html != *oldHTML) widget.html = html ? *html : std::make_shared<const std::string>();
    if (const auto* icon = find(after.iconBytesByID, id)) widget.iconPNG = StoredBytes{*icon};
    if (const auto* history = find(after.versionsByID, id))
      widget.versions = changedHistory(find(before.versionsByID, id), *history);
    change.widgets.emplace(id, std::move(widget));
  }
  for (const auto& [id, manifest] : before.manifestByID) {
    if (!after.manifestByID.contains(id)) change.removedWidgets.push_back(id);
  }
  for (const auto& [id, table] : after.actionsByWidget) {
    const auto* old = find(before.actionsByWidget, id);
    if (!old || *old != table) change.actions.emplace(id, table);
  }
  for (const auto& [id, table] : before.actionsByWidget) {
    if (!after.actionsByWidget.contains(id)) change.removedActions.push_back(id);
  }
  return change;
}

void applyChange(CatalogueChange change, CatalogueState& state) {
  state.activeWidgetId = std::move(change.activeWidgetId);
  // Full map from an older journal: it replaces the entries first, then the newer fields apply on
  // top, in the order the header gives.
  if (change.activeByDevice) {
    state.activeByDevice = {};
    for (auto& [device, widget] : *change.activeByDevice) state.activeByDevice.set(device, std::move(widget));
  }
  if (change.everyDeviceShows) state.activeByDevice.setAll(*change.everyDeviceShows);
  for (auto& [device, widget] : change.devicesShowing) state.activeByDevice.set(device, std::move(widget));
  for (const auto& device : change.devicesForgotten) state.activeByDevice.forget(device);
  state.activeVersion = change.activeVersion;
  state.order = std::move(change.order);
  state.currentVersionByID = {change.current.begin(), change.current.end()};
  state.consentedWidgets = {change.consented.begin(), change.consented.end()};

  for (const auto& id : change.removedWidgets) {
    state.manifestByID.erase(id);
    state.htmlByID.erase(id);
    state.iconBytesByID.erase(id);
    state.versionsByID.erase(id);
  }
  for (auto& [id, widget] : change.widgets) {
    // Looked up before `insert_or_assign` below replaces this history, because kept numbers
    // resolve against the old one.
    const auto previous = state.versionsByID.find(id);
    VersionHistory history;
    for (auto& version : widget.versions) {
      Shared<StoredVersion> kept;
      if (version.kept && previous != state.versionsByID.end()) {
        auto found = std::find_if(previous->second.begin(), previous->second.end(),
                                  [&](const auto& entry) { return entry->version == *version.kept; });
        if (found != previous->second.end()) kept = *found;
      }
      if (version.entry && version.kept) {
        // The number is not in the current history, so the entry is dropped and a later change
        // restores it.
        if (!kept) continue;
        StoredVersion changed = **version.entry;
        changed.html = kept->html;
        history.push_back(std::make_shared<const StoredVersion>(std::move(changed)));
      } else if (version.entry) {
        history.push_back(std::move(*version.entry));
      } else if (kept) {
        history.push_back(std::move(kept));
      }
    }
    state.versionsByID.insert_or_assign(id, std::move(history));
    if (widget.html) {
      state.htmlByID.insert_or_assign(id, std::move(*widget.html));
    } else if (!state.htmlByID.contains(id)) {
      state.htmlByID.insert_or_assign(id, std::make_shared<const std::string>());
    }
    if (widget.iconPNG) {
      state.iconBytesByID.insert_or_assign(id, std::move(widget.iconPNG->bytes));
    } else {
      state.iconBytesByID.erase(id);
    }
    state.manifestByID.insert_or_assign(id, std::move(widget.manifest));
  }
  for (const auto& id : change.removedActions) state.actionsByWidget.erase(id);
  for (auto& [id, table] : change.actions) state.actionsByWidget.insert_or_assign(id, std::move(table));
}

}  // namespace dovel
