#include <algorithm>
#include <cmath>

#include "DovelServer/Catalogue/HubStore.hpp"
#include "DovelServer/Catalogue/StoreFile.hpp"
#include "DovelServer/Hub/HubLog.hpp"

// Loading widgets.json and data.json (with the migration of files written by
// earlier revisions) and writing them back.

namespace dovel {

namespace {

bool hasActions(const std::optional<std::map<std::string, ActionTable>>& actions, const std::string& id) {
  if (!actions) return false;
  auto table = actions->find(id);
  return table != actions->end() && !table->second.empty();
}

}  // namespace

// An undecodable file is kept for the user to inspect or restore; the next
// write would otherwise replace it.
void HubStore::moveAside(const std::filesystem::path& file) {
  (void)moveStoreFileAside(file, static_cast<std::int64_t>(std::floor(environment_.now())));
}

// A file read only in part keeps its whole text beside it, since the next
// write leaves out what could not be read.
void HubStore::keepCopyAside(const std::filesystem::path& file, std::string_view contents) {
  (void)copyStoreFileAside(file, contents, static_cast<std::int64_t>(std::floor(environment_.now())));
}

// Without a catalogue the data is not loaded; a data.json that stays unread
// must not be replaced by the next push.
void HubStore::setDataFileAside() {
  if (dataURL_ && readStoreFile(*dataURL_).status != StoreFileStatus::missing) moveAside(*dataURL_);
}

void HubStore::load() {
  if (!fileURL_) return;
  // A writer killed mid-write leaves its temporary file; each can be as
  // large as the whole store.
  removeAbandonedTemporaryFiles(*fileURL_);
  if (dataURL_) removeAbandonedTemporaryFiles(*dataURL_);
  auto read = readStoreFile(*fileURL_);
  if (read.status == StoreFileStatus::missing) return setDataFileAside();
  if (read.status == StoreFileStatus::failed) {
    moveAside(*fileURL_);
    return setDataFileAside();
  }
  auto decoded = decodeSnapshotFile(read.contents);
  if (!decoded) {
    moveAside(*fileURL_);
    return setDataFileAside();
  }
  if (decoded->droppedEntries > 0) keepCopyAside(*fileURL_, read.contents);
  Snapshot& snapshot = decoded->file;
  const double now = environment_.now();

  for (std::size_t i = 0; i < snapshot.widgets.size(); ++i) {
    auto& widget = snapshot.widgets[i];
    auto& manifest = widget.manifest;
    // Older files had no publication time: keep their order, newest first.
    if (!manifest.publishedAt) manifest.publishedAt = now - static_cast<double>(i);
    if (!manifest.source && manifest.builtInSlug) manifest.source = WidgetSource::builtin;
    const std::string id = manifest.id;
    state_.htmlByID.insert_or_assign(id, widget.html);
    if (widget.iconPNG) {
      state_.iconBytesByID.insert_or_assign(id, std::move(widget.iconPNG->bytes));
    } else {
      state_.iconBytesByID.erase(id);
    }
    if (widget.versions && !widget.versions->empty()) {
      state_.versionsByID.insert_or_assign(id, std::move(*widget.versions));
    } else {
      StoredVersion only;
      only.version = manifest.version;
      only.html = widget.html;
      only.htmlHash = manifest.htmlHash;
      only.updatedAt = *manifest.publishedAt;
      state_.versionsByID.insert_or_assign(id, std::vector{std::move(only)});
    }
    state_.manifestByID.insert_or_assign(id, std::move(manifest));
  }

  if (snapshot.current) {
    for (const auto& [id, version] : *snapshot.current) {
      if (state_.manifestByID.contains(id)) state_.currentVersionByID.insert_or_assign(id, version);
    }
  }
  for (const auto& [id, history] : state_.versionsByID) {
    if (state_.currentVersionByID.contains(id)) continue;
    auto highest = std::max_element(history.begin(), history.end(),
                                    [](const auto& a, const auto& b) { return a.version < b.version; });
    state_.currentVersionByID.insert_or_assign(id, highest->version);
  }

  if (snapshot.order) {
    for (const auto& id : *snapshot.order) {
      if (state_.manifestByID.contains(id) &&
          std::find(state_.order.begin(), state_.order.end(), id) == state_.order.end()) {
        state_.order.push_back(id);
      }
    }
  }
  std::vector<const WidgetManifest*> unlisted;
  for (const auto& [id, manifest] : state_.manifestByID) {
    if (std::find(state_.order.begin(), state_.order.end(), id) == state_.order.end()) unlisted.push_back(&manifest);
  }
  std::stable_sort(unlisted.begin(), unlisted.end(),
                   [](const auto* a, const auto* b) { return *a->publishedAt < *b->publishedAt; });
  for (const auto* manifest : unlisted) state_.order.push_back(manifest->id);

  if (snapshot.consented) {
    for (const auto& id : *snapshot.consented) {
      if (state_.manifestByID.contains(id) && hasActions(snapshot.actions, id)) state_.consentedWidgets.insert(id);
    }
  }
  if (snapshot.actions) {
    for (auto& [id, table] : *snapshot.actions) state_.actionsByWidget.insert_or_assign(id, std::move(table));
  }
  state_.activeWidgetId = std::move(snapshot.activeWidgetId);
  if (snapshot.activeByDevice) {
    for (auto& [device, widget] : *snapshot.activeByDevice) {
      if (state_.manifestByID.contains(widget)) state_.activeByDevice.insert_or_assign(device, std::move(widget));
    }
  }
  state_.activeVersion = snapshot.activeVersion;

  bool dataLoaded = false;
  if (dataURL_) {
    auto dataRead = readStoreFile(*dataURL_);
    if (dataRead.status == StoreFileStatus::found) {
      if (auto data = decodeDataFile(dataRead.contents)) {
        if (data->droppedEntries > 0) keepCopyAside(*dataURL_, dataRead.contents);
        data_.loaded(std::move(data->file));
        dataLoaded = true;
      } else {
        moveAside(*dataURL_);
      }
    } else if (dataRead.status == StoreFileStatus::failed) {
      moveAside(*dataURL_);
    }
  }
  if (!dataLoaded && snapshot.data) data_.loaded(std::move(*snapshot.data));
}

bool HubStore::save() {
  if (!fileURL_) return true;
  Snapshot snapshot;
  snapshot.activeWidgetId = state_.activeWidgetId;
  snapshot.activeByDevice.emplace(state_.activeByDevice.begin(), state_.activeByDevice.end());
  snapshot.activeVersion = state_.activeVersion;
  snapshot.widgets.reserve(state_.manifestByID.size());
  for (const auto& [id, manifest] : state_.manifestByID) {
    StoredWidget widget;
    widget.manifest = manifest;
    if (auto html = state_.htmlByID.find(id); html != state_.htmlByID.end()) widget.html = html->second;
    if (auto bytes = state_.iconBytesByID.find(id); bytes != state_.iconBytesByID.end())
      widget.iconPNG = StoredBytes{bytes->second};
    if (auto history = state_.versionsByID.find(id); history != state_.versionsByID.end())
      widget.versions = history->second;
    snapshot.widgets.push_back(std::move(widget));
  }
  snapshot.actions.emplace(state_.actionsByWidget.begin(), state_.actionsByWidget.end());
  snapshot.order = state_.order;
  snapshot.current.emplace(state_.currentVersionByID.begin(), state_.currentVersionByID.end());
  snapshot.consented.emplace(state_.consentedWidgets.begin(), state_.consentedWidgets.end());
  auto encoded = encodeJSON(snapshot);
  if (!encoded) {
    hubLog().error("widgets not saved: " + encoded.error().description);
    return false;
  }
  if (auto failed = writeFileAtomically(*fileURL_, *encoded, {})) {
    hubLog().error("widgets not saved: " + failed->message);
    return false;
  }
  return true;
}

}  // namespace dovel
