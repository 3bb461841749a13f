/*
 * Keeps each widget's pushed data in a map under one mutex and, when a file is given, hands the
 * whole map, encoded, to a StoreFileCommitter after each set or erase. Each change is recorded in
 * unsaved_ with the entry it replaced, under the number the committer gave it. When a write fails,
 * the committer's writer thread calls takeBackUnwritten, which puts the replaced entries back.
 * Without a file, set and erase change the map alone and report done at once.
 */
#include "DovelServer/Catalogue/PushedData.hpp"

#include <future>

#include "DovelKit/Config/AtomicFile.hpp"
#include "DovelKit/JSON/RecordCoding.hpp"
#include "DovelServer/Base/HubLog.hpp"

namespace dovel {

PushedData::PushedData(std::optional<std::filesystem::path> file) : file_(std::move(file)) {
  if (!file_) return;
  committer_ = std::make_unique<StoreFileCommitter>(
      [file = *file_](std::string_view contents) -> StoreChange {
        auto failed = writeFileAtomically(file, contents, {});
        if (!failed) return {};
        hubLog().error("data not saved: " + failed->message);
        return savingFailure(failed->code);
      },
      [this](StoreFileCommitter& committer) { takeBackUnwritten(committer); });
}

void PushedData::loaded(DataFile entries) {
  std::lock_guard lock(mutex_);
  // Replaces the whole map, dropping anything set before it; unsaved_ is not touched.
  byWidget_ = {std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end())};
}

std::optional<DataEnvelope> PushedData::get(std::string_view widgetId) {
  std::lock_guard lock(mutex_);
  auto found = byWidget_.find(widgetId);
  if (found == byWidget_.end()) return std::nullopt;
  // Returns a copy, so the caller keeps it after the lock is released.
  return found->second;
}

std::optional<StoreChange> PushedData::set(DataEnvelope envelope, Saved saved) {
  std::lock_guard lock(mutex_);
  std::string widgetId = envelope.widgetId;
  if (!committer_) {
    putBack(widgetId, std::move(envelope));
    return StoreChange{};
  }
  // On an encoding failure changeLocked has already restored the previous entry and dropped
  // `saved` uncalled, so the failure is returned here instead.
  if (!changeLocked(widgetId, std::move(envelope), std::move(saved))) return StoreFailure::notSaved;
  return std::nullopt;
}

StoreChange PushedData::erase(std::string_view widgetId) {
  std::promise<StoreChange> written;
  auto future = written.get_future();
  {
    std::lock_guard lock(mutex_);
    if (!committer_) {
      if (auto found = byWidget_.find(widgetId); found != byWidget_.end()) byWidget_.erase(found);
      return {};
    }
    if (!changeLocked(std::string(widgetId), std::nullopt,
                      [&written](StoreChange change) { written.set_value(change); })) {
      return StoreFailure::notSaved;
    }
  }
  // The wait comes after the lock is released: after a failed write, the writer thread takes
  // mutex_ in takeBackUnwritten before it answers this change.
  return future.get();
}

std::optional<std::uint64_t> PushedData::changeLocked(const std::string& widgetId, std::optional<DataEnvelope> envelope,
                                                      StoreFileCommitter::Done done) {
  const auto settled = committer_->settled();
  // A settled change has been answered or is about to be and can no longer be taken back, so its
  // record is pruned here; this keeps unsaved_ from growing with every change.
  std::erase_if(unsaved_, [settled](const Unsaved& entry) { return entry.change <= settled; });
  std::optional<DataEnvelope> previous;
  // The replaced entry is kept so that a failed encode or write can restore it.
  if (auto found = byWidget_.find(widgetId); found != byWidget_.end()) previous = found->second;
  putBack(widgetId, std::move(envelope));
  // The whole map, this change included, is encoded each time; with widgets a and b stored,
  // setting a encodes both.
  auto encoded = encodeJSON(DataFile(byWidget_.begin(), byWidget_.end()));
  if (!encoded) {
    putBack(widgetId, std::move(previous));
    hubLog().error("data not saved: " + encoded.error().description);
    return std::nullopt;
  }
  // Called under mutex_, so change numbers follow the order in which the map was changed.
  const auto change = committer_->changed(std::move(*encoded), std::move(done));
  // The writer's failure callback needs mutex_, so it cannot take changes back before this record
  // exists.
  unsaved_.push_back({change, widgetId, std::move(previous)});
  return change;
}

void PushedData::putBack(const std::string& widgetId, std::optional<DataEnvelope> envelope) {
  // An absent envelope means no entry, so both erasing and restoring a widget that had no data
  // remove it.
  if (envelope) {
    byWidget_.insert_or_assign(widgetId, std::move(*envelope));
  } else {
    byWidget_.erase(widgetId);
  }
}

// Newest first, so that each widget ends with what it held before the
// oldest change the file lacks.
void PushedData::takeBackUnwritten(StoreFileCommitter& committer) {
  std::lock_guard lock(mutex_);
  const auto unwritten = committer.abandonUnwritten();
  for (auto entry = unsaved_.rbegin(); entry != unsaved_.rend(); ++entry) {
    // With after 3 and upTo 6, changes 6, 5 and 4 are restored in that order, so a widget changed
    // in both 4 and 6 ends with its value from before 4.
    if (entry->change > unwritten.after && entry->change <= unwritten.upTo) {
      putBack(entry->widgetId, std::move(entry->previous));
    }
  }
  // Nothing is left to take back: the rest were settled or have just been abandoned.
  unsaved_.clear();
}

}  // namespace dovel
