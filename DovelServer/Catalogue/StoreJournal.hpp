#pragma once

// An append-only file of entries beside a whole-file store, holding the
// changes made since the whole file was last written, one line each. An
// entry is on disk before append returns. A write cut short leaves a last
// line without its newline: reading drops it, and the next append cuts it
// off before writing.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DovelServer/Catalogue/StoreFile.hpp"

namespace dovel {

// Thread-safe.
class StoreJournal {
 public:
  explicit StoreJournal(std::filesystem::path file);
  StoreJournal(const StoreJournal&) = delete;
  StoreJournal& operator=(const StoreJournal&) = delete;

  struct Entry {
    std::string text;      // without its newline
    std::uintmax_t end{};  // the journal's size up to and including it
  };
  struct Contents {
    StoreFileRead read;  // the whole file
    std::vector<Entry> entries;
  };
  // Reads every whole entry; the next append goes after the last of them.
  Contents read();
  // Appends after the whole entries kept so far; `text` holds no newline.
  std::optional<StoreFileError> append(std::string_view text);
  // The next append goes right after the entry that ends at `end`, and
  // whatever followed it is cut off then.
  void keepUpTo(std::uintmax_t end);
  // Drops the entries up to `end`, which the whole file now holds, keeping
  // those appended since.
  std::optional<StoreFileError> dropUpTo(std::uintmax_t end);
  // The size of the entries kept.
  std::uintmax_t size();
  const std::filesystem::path& file() const { return file_; }

 private:
  const std::filesystem::path file_;
  std::mutex mutex_;
  std::uintmax_t size_ = 0;  // guarded by mutex_
};

}  // namespace dovel
