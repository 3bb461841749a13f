#include "DovelServer/Catalogue/StoreJournal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "DovelKit/Config/AtomicFile.hpp"

namespace dovel {

namespace {

bool writeAll(int fd, std::string_view text, off_t offset) {
  while (!text.empty()) {
    ssize_t written = ::pwrite(fd, text.data(), text.size(), offset);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(written));
    offset += written;
  }
  return true;
}

// Rounds of copying the entries a fold keeps while changes go on, each
// copying what came during the one before; what came during the last is
// copied with the journal held.
constexpr std::uintmax_t keptCopyRounds = 8;
// Each piece of the copy is synced before the next is written: a sync of
// the journal may wait for the copy's unsynced blocks (ext4's ordered data).
constexpr std::size_t copyPiece = 1 << 20;

// The entries a fold keeps, copied to a new file beside the journal that
// then takes its place; removed unless it did.
class KeptCopy {
 public:
  KeptCopy(const std::filesystem::path& journal, const StoreJournal::Sync& sync)
      : journal_(journal), file_(ReplacementFile::create(journal)), sync_(sync) {}
  KeptCopy(const KeptCopy&) = delete;
  KeptCopy& operator=(const KeptCopy&) = delete;

  std::optional<StoreFileError> failedToCreate() const {
    if (!file_) return StoreFileError{file_.error().message, file_.error().code};
    return std::nullopt;
  }
  // Appends the journal's bytes [from, to), read from `journal`, and puts
  // them on disk.
  std::optional<StoreFileError> append(int journal, std::uintmax_t from, std::uintmax_t to) {
    std::string piece;
    while (from < to) {
      piece.resize(static_cast<std::size_t>(std::min<std::uintmax_t>(to - from, copyPiece)));
      const ssize_t count = ::pread(journal, piece.data(), piece.size(), static_cast<off_t>(from));
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) return errnoError("Cannot read", journal_, errno);
      if (count == 0) return errnoError("Cannot read", journal_, EIO);  // shorter than what was appended
      piece.resize(static_cast<std::size_t>(count));
      const int fd = file_->descriptor();
      if (!writeAll(fd, piece, static_cast<off_t>(size_)) || sync_(fd) != 0)
        return errnoError("Cannot write", file_->temporaryPath(), errno);
      from += piece.size();
      size_ += piece.size();
    }
    return std::nullopt;
  }
  // Puts the copy in the journal's place.
  std::optional<StoreFileError> replace() {
    if (auto failed = file_->place()) return StoreFileError{failed->message, failed->code};
    return std::nullopt;
  }

 private:
  const std::filesystem::path& journal_;
  Expected<ReplacementFile, FileWriteError> file_;
  const StoreJournal::Sync& sync_;
  std::uintmax_t size_ = 0;
};

}  // namespace

StoreJournal::StoreJournal(std::filesystem::path file, Sync sync)
    : file_(std::move(file)), sync_(sync ? std::move(sync) : Sync(::fdatasync)) {}

StoreJournal::Written::Written(Written&& other) noexcept
    : lock_(std::move(other.lock_)),
      fd_(std::exchange(other.fd_, -1)),
      start_(other.start_),
      length_(other.length_),
      created_(other.created_) {}

StoreJournal::Written::~Written() {
  if (fd_ < 0) return;
  (void)::ftruncate(fd_, static_cast<off_t>(start_));
  ::close(fd_);
}

StoreJournal::Contents StoreJournal::read() {
  std::lock_guard lock(mutex_);
  Contents contents{readStoreFile(file_), {}};
  std::string_view rest = contents.read.contents;
  std::uintmax_t end = 0;
  for (auto newline = rest.find('\n'); newline != std::string_view::npos; newline = rest.find('\n')) {
    end += newline + 1;
    contents.entries.push_back({std::string(rest.substr(0, newline)), end});
    rest.remove_prefix(newline + 1);
  }
  size_ = end;
  return contents;
}

Expected<StoreJournal::Written, StoreFileError> StoreJournal::write(std::string_view text) {
  std::unique_lock lock(mutex_);
  bool created = false;
  int fd = ::open(file_.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    created = fd >= 0;
  }
  if (fd < 0) return errnoError("Cannot open", file_, errno);
  // A journal removed meanwhile starts anew instead of after a hole.
  if (created) size_ = 0;
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text).push_back('\n');
  const auto start = static_cast<off_t>(size_);
  struct stat status {};
  // A write cut short before this one left bytes after the kept entries.
  const bool written = ::fstat(fd, &status) == 0 && (status.st_size == start || ::ftruncate(fd, start) == 0) &&
                       writeAll(fd, line, start);
  if (!written) {
    const int code = errno;
    (void)::ftruncate(fd, start);
    ::close(fd);
    return errnoError("Cannot write", file_, code);
  }
  return Written(std::move(lock), fd, size_, line.size(), created);
}

std::optional<StoreFileError> StoreJournal::sync(Written entry) {
  const int fd = std::exchange(entry.fd_, -1);
  bool synced = sync_(fd) == 0;
  int code = errno;
  if (!synced) (void)::ftruncate(fd, static_cast<off_t>(entry.start_));
  if (::close(fd) != 0 && synced) {
    synced = false;
    code = errno;
  }
  if (!synced) return errnoError("Cannot write", file_, code);
  if (entry.created_) syncFolder(file_.parent_path());
  size_ += entry.length_;
  return std::nullopt;
}

std::optional<StoreFileError> StoreJournal::append(std::string_view text) {
  auto written = write(text);
  if (!written) return written.error();
  return sync(std::move(*written));
}

void StoreJournal::keepUpTo(std::uintmax_t end) {
  std::lock_guard lock(mutex_);
  size_ = end;
}

std::optional<StoreFileError> StoreJournal::dropUpTo(std::uintmax_t end) {
  std::lock_guard dropping(dropping_);
  std::unique_lock lock(mutex_);
  // Open until the journal is free again: the blocks of the file removed or
  // replaced are freed with its last descriptor, which takes a while.
  const int journal = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
  const int opening = errno;
  std::optional<StoreFileError> failure;
  if (end >= size_) {
    if (::unlink(file_.c_str()) == 0 || errno == ENOENT) {
      syncFolder(file_.parent_path());
      size_ = 0;
    } else {
      failure = errnoError("Cannot remove", file_, errno);
    }
  } else if (journal < 0) {
    failure = errnoError("Cannot open", file_, opening);
  } else {
    failure = keepAfter(journal, end, lock);
  }
  lock.unlock();
  if (journal >= 0) ::close(journal);
  return failure;
}

// Only what was appended since the fold began is kept, copied in rounds
// with the journal free; what came during the last round is copied while
// it is held.
std::optional<StoreFileError> StoreJournal::keepAfter(int journal, std::uintmax_t end,
                                                      std::unique_lock<std::mutex>& lock) {
  KeptCopy kept(file_, sync_);
  if (auto failed = kept.failedToCreate()) return failed;
  for (std::uintmax_t copied = end, round = 0; copied < size_; ++round) {
    const bool letGo = round < keptCopyRounds;
    const auto upTo = size_;
    if (letGo) lock.unlock();
    auto failed = kept.append(journal, copied, upTo);
    if (letGo) lock.lock();
    if (failed) return failed;
    copied = upTo;
  }
  if (auto failed = kept.replace()) return failed;
  size_ -= end;
  return std::nullopt;
}

std::uintmax_t StoreJournal::size() {
  std::lock_guard lock(mutex_);
  return size_;
}

}  // namespace dovel
