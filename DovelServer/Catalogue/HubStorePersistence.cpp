#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "DovelKit/JSON/RecordCoding.hpp"
#include "DovelServer/Base/HubLog.hpp"
#include "DovelServer/Catalogue/CatalogueChange.hpp"
#include "DovelServer/Catalogue/HubStore.hpp"
#include "DovelServer/Catalogue/StoreFile.hpp"

// Loading widgets.json and data.json (with the migration of files in older
// layouts), replaying the journal over widgets.json, appending each
// change to the journal and folding it into widgets.json.

namespace dovel {

namespace {

// A fold of a large catalogue takes seconds of encoding: the event loops,
// which tell the screens of each change, come first.
void yieldToTheEventLoops() { ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10); }

bool hasActions(const std::optional<std::map<std::string, ActionTable>>& actions, const std::string& id) {
  if (!actions) return false;
  auto table = actions->find(id);
  return table != actions->end() && !table->second.empty();
}

}  // namespace

// An unreadable file is kept for the user to inspect or restore; the next
// write would otherwise replace it.
void HubStore::moveAside(const std::filesystem::path& file, std::string_view why) {
  const std::string name = file.filename().string();
  auto moved = moveStoreFileAside(file, static_cast<std::int64_t>(std::floor(environment_.now())));
  if (moved) {
    hubLog().error(name + " not read (" + std::string(why) + "), kept as " + moved->filename().string());
  } else {
    hubLog().error(name + " not read (" + std::string(why) + ") and not kept aside: " + moved.error().message);
  }
}

// A file read only in part keeps its whole text beside it, since the next
// write leaves out what could not be read.
void HubStore::keepCopyAside(const std::filesystem::path& file, std::string_view contents) {
  (void)copyStoreFileAside(file, contents, static_cast<std::int64_t>(std::floor(environment_.now())));
}

void HubStore::load() {
  if (!fileURL_) return;
  // A writer killed mid-write leaves its temporary file; each can be as
  // large as the whole store.
  removeAbandonedTemporaryFiles(*fileURL_);
  if (dataURL_) removeAbandonedTemporaryFiles(*dataURL_);
  removeAbandonedTemporaryFiles(journal_->file());
  auto read = readStoreFile(*fileURL_);
  // Pushed data stands apart from the catalogue: a feed may push for an id
  // before any widget holds it, so data.json is read whatever the catalogue.
  if (read.status == StoreFileStatus::missing) {
    // The first changes live in the journal alone until its first fold.
    replayJournal();
    return loadData(std::nullopt);
  }
  auto setAside = [this](std::string_view why) {
    moveAside(*fileURL_, why);
    // Its changes mean nothing without the file they change.
    if (readStoreFile(journal_->file()).status != StoreFileStatus::missing) {
      moveAside(journal_->file(), "its widgets.json was not read");
    }
    loadData(std::nullopt);
  };
  if (read.status == StoreFileStatus::failed) return setAside(read.error.message);
  auto decoded = decodeSnapshotFile(read.contents);
  if (!decoded) return setAside(decoded.error().message());
  if (decoded->droppedEntries > 0) {
    keepCopyAside(*fileURL_, read.contents);
    wholeFileDue_ = true;
  }
  foldAtJournalSize_ = std::max<std::uintmax_t>(minimumFoldSize, read.contents.size());
  Snapshot& snapshot = decoded->file;
  const double now = environment_.now();

  for (std::size_t i = 0; i < snapshot.widgets.size(); ++i) {
    auto& widget = snapshot.widgets[i];
    auto& manifest = widget.manifest;
    // Older files had no publication time: keep their order, newest first.
    // The time is made up anew at each load until written down.
    if (!manifest.publishedAt) {
      manifest.publishedAt = now - static_cast<double>(i);
      wholeFileDue_ = true;
    }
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
      only.html = *widget.html;
      only.htmlHash = manifest.htmlHash;
      only.updatedAt = *manifest.publishedAt;
      state_.versionsByID.insert_or_assign(id, VersionHistory{std::make_shared<const StoredVersion>(std::move(only))});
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
                                    [](const auto& a, const auto& b) { return a->version < b->version; });
    state_.currentVersionByID.insert_or_assign(id, (*highest)->version);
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
      if (state_.manifestByID.contains(widget)) state_.activeByDevice.set(device, std::move(widget));
    }
  }
  state_.activeVersion = snapshot.activeVersion;
  replayJournal();

  loadData(std::move(snapshot.data));
}

void HubStore::loadData(std::optional<DataFile> older) {
  if (dataURL_) {
    auto dataRead = readStoreFile(*dataURL_);
    if (dataRead.status == StoreFileStatus::found) {
      auto data = decodeDataFile(dataRead.contents);
      if (data) {
        if (data->droppedEntries > 0) keepCopyAside(*dataURL_, dataRead.contents);
        data_.loaded(std::move(data->file));
        return;
      }
      moveAside(*dataURL_, data.error().message());
    } else if (dataRead.status == StoreFileStatus::failed) {
      moveAside(*dataURL_, dataRead.error.message);
    }
  }
  if (older) data_.loaded(std::move(*older));
}

// Each entry is replayed as it was written; an entry that does not decode
// ends the replay. Only a last one is expected (a write cut short by a
// crash, never acknowledged); any other keeps the journal's text aside.
void HubStore::replayJournal() {
  auto contents = journal_->read();
  if (contents.read.status == StoreFileStatus::failed) {
    moveAside(journal_->file(), contents.read.error.message);
    journal_->keepUpTo(0);
    return;
  }
  std::uintmax_t replayed = 0;
  for (std::size_t i = 0; i < contents.entries.size(); ++i) {
    auto change = decodeJSON<CatalogueChange>(contents.entries[i].text);
    if (!change) {
      if (i + 1 < contents.entries.size()) {
        hubLog().error("widget changes after a damaged one dropped: " + change.error().description);
        keepCopyAside(journal_->file(), contents.read.contents);
      }
      break;
    }
    applyChange(std::move(*change), state_);
    replayed = contents.entries[i].end;
  }
  journal_->keepUpTo(replayed);
}

StoreChange HubStore::writeChange(const CatalogueState& before, std::optional<StoreJournal::Written>& entry) {
  if (!journal_) return {};
  if (auto folded = foldedFileSize_.exchange(0)) foldAtJournalSize_ = std::max(minimumFoldSize, folded);
  auto encoded = encodeJSON(changeBetween(before, state_));
  if (!encoded) {
    hubLog().error("widgets not saved: " + encoded.error().description);
    return StoreFailure::notSaved;
  }
  auto written = journal_->write(*encoded);
  if (!written) {
    hubLog().error("widgets not saved: " + written.error().message);
    return savingFailure(written.error().code);
  }
  entry.emplace(std::move(*written));
  return {};
}

StoreChange HubStore::syncChange(std::optional<StoreJournal::Written> entry) {
  if (!entry) return {};
  if (auto failed = journal_->sync(std::move(*entry))) {
    hubLog().error("widgets not saved: " + failed->message);
    return savingFailure(failed->code);
  }
  if (wholeFileDue_) {
    // Another writer of widgets.json must not race this one.
    if (folding_.valid()) folding_.wait();
    wholeFileDue_ = !fold(state_, journal_->size());
  } else if (journal_->size() >= foldAtJournalSize_) {
    startFold();
  }
  return {};
}

// The state is copied as the journal stands, so that the fold holds
// exactly the entries it drops; changes go on meanwhile.
void HubStore::startFold() {
  if (folding_.valid() && folding_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
  const auto journalEnd = journal_->size();
  // A fold that fails is tried again once as much again has been appended.
  foldAtJournalSize_ = journalEnd + foldAtJournalSize_;
  folding_ = std::async(std::launch::async, [this, state = state_, journalEnd] {
    yieldToTheEventLoops();
    fold(state, journalEnd);
  });
}

bool HubStore::fold(const CatalogueState& state, std::uintmax_t journalEnd) {
  auto encoded = encodeJSON(snapshotOf(state));
  if (!encoded) {
    hubLog().error("widgets not folded: " + encoded.error().description);
    return false;
  }
  if (auto failed = writeFileAtomically(*fileURL_, *encoded, {})) {
    hubLog().error("widgets not folded: " + failed->message);
    return false;
  }
  // Left in place, the entries are replayed over a file that holds them
  // already, which gives the same state.
  if (auto failed = journal_->dropUpTo(journalEnd)) hubLog().error("widget changes not dropped: " + failed->message);
  foldedFileSize_ = encoded->size();
  return true;
}

}  // namespace dovel
