#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DovelKit/Models/DataEnvelope.hpp"
#include "DovelServer/Catalogue/HubStoreFiles.hpp"
#include "DovelServer/Catalogue/StoreFileCommitter.hpp"

namespace dovel {

// The data pushed for each widget id, kept in data.json. A writer thread
// writes the file, so that pushes arriving together share one write. A write
// that fails takes back every change not yet on disk, so that memory holds
// what the file holds; without a file everything stays in memory.
//
// Thread-safe: each public operation holds mutex_ to its end, and the
// writer thread takes it to take changes back. No callback is called with
// mutex_ held.
class PushedData {
 public:
  // Told whether the change is on disk; when not, it has been taken back.
  using Saved = std::function<void(StoreChange saved)>;

  explicit PushedData(std::optional<std::filesystem::path> file);
  PushedData(const PushedData&) = delete;
  PushedData& operator=(const PushedData&) = delete;

  // The entries read from the file, without writing it.
  void loaded(DataFile entries);
  std::optional<DataEnvelope> get(std::string_view widgetId);
  // Stores the envelope. Returns the outcome when it is known at once (no
  // file, or contents that cannot be encoded, which takes the change back);
  // otherwise `saved` hears it later, on the writer thread.
  std::optional<StoreChange> set(DataEnvelope envelope, Saved saved);
  // Removes the widget's data, if any, and waits for the file to be
  // written; the failure when it could not be (the data stays). The caller
  // must hold no lock that the writer thread needs.
  StoreChange erase(std::string_view widgetId);

 private:
  // A change not yet known to be on disk, with what it replaced.
  struct Unsaved {
    std::uint64_t change = 0;
    std::string widgetId;
    std::optional<DataEnvelope> previous;
  };

  // Replaces the widget's entry and hands the file over; absent when the
  // file cannot be encoded (the entry then stays as it was).
  std::optional<std::uint64_t> changeLocked(const std::string& widgetId, std::optional<DataEnvelope> envelope,
                                            StoreFileCommitter::Done done);         // requires mutex_
  void putBack(const std::string& widgetId, std::optional<DataEnvelope> envelope);  // requires mutex_
  void takeBackUnwritten(StoreFileCommitter& committer);

  const std::optional<std::filesystem::path> file_;
  std::mutex mutex_;
  // State below is protected by mutex_.
  std::map<std::string, DataEnvelope, std::less<>> byWidget_;
  std::vector<Unsaved> unsaved_;  // in change order
  // Last, so that the writer stops before the state it takes back goes.
  std::unique_ptr<StoreFileCommitter> committer_;
};

}  // namespace dovel
