#pragma once

// An append-only file of entries beside a whole-file store, holding the
// changes made since the whole file was last written, one line each. An
// entry is written, then synced: it counts once on disk, and a failed sync
// cuts it off again. A write cut short leaves a last line without its
// newline: reading drops it, and the next append cuts it off before writing.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DovelKit/Base/Expected.hpp"
#include "DovelServer/Catalogue/StoreFile.hpp"

namespace dovel {

// Thread-safe.
class StoreJournal {
 public:
  // Puts a file's written bytes on disk, as fdatasync does: 0, or -1 with errno.
  using Sync = std::function<int(int fd)>;

  explicit StoreJournal(std::filesystem::path file, Sync sync = {});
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
  // An entry written but not yet synced. It holds the journal, so that no
  // fold moves the file meanwhile; dropped unsynced, it is cut off.
  class Written {
   public:
    Written(Written&& other) noexcept;
    Written& operator=(Written&&) = delete;
    ~Written();

   private:
    friend class StoreJournal;
    Written(std::unique_lock<std::mutex> lock, int fd, std::uintmax_t start, std::size_t length, bool created)
        : lock_(std::move(lock)), fd_(fd), start_(start), length_(length), created_(created) {}
    std::unique_lock<std::mutex> lock_;
    int fd_ = -1;
    std::uintmax_t start_ = 0;
    std::size_t length_ = 0;
    bool created_ = false;
  };

  // Writes an entry after the whole entries kept so far; `text` holds no
  // newline. Until `sync`, no other call of the journal's may be made.
  Expected<Written, StoreFileError> write(std::string_view text);
  // Puts the entry on disk, or cuts it off when it cannot.
  std::optional<StoreFileError> sync(Written entry);
  // Both at once.
  std::optional<StoreFileError> append(std::string_view text);
  // The next append goes right after the entry that ends at `end`, and
  // whatever followed it is cut off then.
  void keepUpTo(std::uintmax_t end);
  // Drops the entries up to `end`, which the whole file now holds, keeping
  // those appended since. Appends go on while the kept entries are copied;
  // they wait only for the last of them and the rename.
  std::optional<StoreFileError> dropUpTo(std::uintmax_t end);
  // The size of the entries kept.
  std::uintmax_t size();
  const std::filesystem::path& file() const { return file_; }

 private:
  // dropUpTo's copy of the entries after `end` to a file that replaces the
  // journal; `lock` holds mutex_, and lets go of it while copying.
  std::optional<StoreFileError> keepAfter(int journal, std::uintmax_t end, std::unique_lock<std::mutex>& lock);

  const std::filesystem::path file_;
  const Sync sync_;
  std::mutex mutex_;
  std::uintmax_t size_ = 0;  // guarded by mutex_
  std::mutex dropping_;      // one drop at a time, since a drop lets go of mutex_
};

}  // namespace dovel
