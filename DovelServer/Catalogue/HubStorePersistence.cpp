#include <algorithm>
#include <cmath>

#include "DovelServer/Catalogue/HubStore.hpp"
#include "DovelServer/Catalogue/StoreFile.hpp"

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
    htmlByID_.insert_or_assign(id, widget.html);
    if (widget.iconPNG) {
      iconBytesByID_.insert_or_assign(id, std::move(widget.iconPNG->bytes));
    } else {
      iconBytesByID_.erase(id);
    }
    if (widget.versions && !widget.versions->empty()) {
      versionsByID_.insert_or_assign(id, std::move(*widget.versions));
    } else {
      StoredVersion only;
      only.version = manifest.version;
      only.html = widget.html;
      only.htmlHash = manifest.htmlHash;
      only.updatedAt = *manifest.publishedAt;
      versionsByID_.insert_or_assign(id, std::vector{std::move(only)});
    }
    manifestByID_.insert_or_assign(id, std::move(manifest));
  }

  if (snapshot.current) {
    for (const auto& [id, version] : *snapshot.current) {
      if (manifestByID_.contains(id)) currentVersionByID_.insert_or_assign(id, version);
    }
  }
  for (const auto& [id, history] : versionsByID_) {
    if (currentVersionByID_.contains(id)) continue;
    auto highest = std::max_element(history.begin(), history.end(),
                                    [](const auto& a, const auto& b) { return a.version < b.version; });
    currentVersionByID_.insert_or_assign(id, highest->version);
  }

  if (snapshot.order) {
    for (const auto& id : *snapshot.order) {
      if (manifestByID_.contains(id) && std::find(order_.begin(), order_.end(), id) == order_.end()) {
        order_.push_back(id);
      }
    }
  }
  std::vector<const WidgetManifest*> unlisted;
  for (const auto& [id, manifest] : manifestByID_) {
    if (std::find(order_.begin(), order_.end(), id) == order_.end()) unlisted.push_back(&manifest);
  }
  std::stable_sort(unlisted.begin(), unlisted.end(),
                   [](const auto* a, const auto* b) { return *a->publishedAt < *b->publishedAt; });
  for (const auto* manifest : unlisted) order_.push_back(manifest->id);

  if (snapshot.consented) {
    for (const auto& id : *snapshot.consented) {
      if (manifestByID_.contains(id) && hasActions(snapshot.actions, id)) consentedWidgets_.insert(id);
    }
  }
  if (snapshot.actions) {
    for (auto& [id, table] : *snapshot.actions) actionsByWidget_.insert_or_assign(id, std::move(table));
  }
  activeWidgetId_ = std::move(snapshot.activeWidgetId);
  if (snapshot.activeByDevice) {
    for (auto& [device, widget] : *snapshot.activeByDevice) {
      if (manifestByID_.contains(widget)) activeByDevice_.insert_or_assign(device, std::move(widget));
    }
  }
  activeVersion_ = snapshot.activeVersion;

  bool dataLoaded = false;
  if (dataURL_) {
    auto dataRead = readStoreFile(*dataURL_);
    if (dataRead.status == StoreFileStatus::found) {
      if (auto data = decodeDataFile(dataRead.contents)) {
        if (data->droppedEntries > 0) keepCopyAside(*dataURL_, dataRead.contents);
        for (auto& [id, envelope] : data->file) dataByID_.insert_or_assign(id, std::move(envelope));
        dataLoaded = true;
      } else {
        moveAside(*dataURL_);
      }
    } else if (dataRead.status == StoreFileStatus::failed) {
      moveAside(*dataURL_);
    }
  }
  if (!dataLoaded && snapshot.data) {
    for (auto& [id, envelope] : *snapshot.data) dataByID_.insert_or_assign(id, std::move(envelope));
  }
}

void HubStore::save() {
  if (!fileURL_) return;
  Snapshot snapshot;
  snapshot.activeWidgetId = activeWidgetId_;
  snapshot.activeByDevice.emplace(activeByDevice_.begin(), activeByDevice_.end());
  snapshot.activeVersion = activeVersion_;
  snapshot.widgets.reserve(manifestByID_.size());
  for (const auto& [id, manifest] : manifestByID_) {
    StoredWidget widget;
    widget.manifest = manifest;
    if (auto html = htmlByID_.find(id); html != htmlByID_.end()) widget.html = html->second;
    if (auto bytes = iconBytesByID_.find(id); bytes != iconBytesByID_.end())
      widget.iconPNG = StoredBytes{bytes->second};
    if (auto history = versionsByID_.find(id); history != versionsByID_.end()) widget.versions = history->second;
    snapshot.widgets.push_back(std::move(widget));
  }
  snapshot.actions.emplace(actionsByWidget_.begin(), actionsByWidget_.end());
  snapshot.order = order_;
  snapshot.current.emplace(currentVersionByID_.begin(), currentVersionByID_.end());
  snapshot.consented.emplace(consentedWidgets_.begin(), consentedWidgets_.end());
  auto encoded = encodeJSON(snapshot);
  // A failed write leaves the previous file; memory stays authoritative and
  // the next successful write carries every change.
  if (encoded) (void)writeFileAtomically(*fileURL_, *encoded, {});
}

std::uint64_t HubStore::dataChanged() { return dataFile_ ? dataFile_->changed(encodedData()) : 0; }

void HubStore::saveData() {
  if (dataFile_) dataFile_->waitWritten(dataChanged());
}

std::optional<std::string> HubStore::encodedData() {
  DataFile file(dataByID_.begin(), dataByID_.end());
  auto encoded = encodeJSON(file);
  if (!encoded) return std::nullopt;
  return std::move(*encoded);
}

void HubStore::whenDataSaved(std::uint64_t change, std::function<void()> saved) {
  if (!dataFile_) return saved();
  dataFile_->whenWritten(change, std::move(saved));
}

}  // namespace dovel
