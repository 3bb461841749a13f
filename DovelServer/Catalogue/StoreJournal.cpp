#include "DovelServer/Catalogue/StoreJournal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
  std::lock_guard lock(mutex_);
  if (end >= size_) {
    if (::unlink(file_.c_str()) != 0 && errno != ENOENT) return errnoError("Cannot remove", file_, errno);
    syncFolder(file_.parent_path());
    size_ = 0;
    return std::nullopt;
  }
  // Only what was appended since the fold began is read and kept.
  std::string since(size_ - end, '\0');
  int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errnoError("Cannot open", file_, errno);
  std::size_t done = 0;
  int failure = 0;
  while (done < since.size() && failure == 0) {
    ssize_t count = ::pread(fd, since.data() + done, since.size() - done, static_cast<off_t>(end + done));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) failure = errno;
    if (count == 0) failure = EIO;  // shorter than what was appended
    if (count > 0) done += static_cast<std::size_t>(count);
  }
  ::close(fd);
  if (failure != 0) return errnoError("Cannot read", file_, failure);
  if (auto failed = writeFileAtomically(file_, since, {})) return StoreFileError{failed->message};
  size_ -= end;
  return std::nullopt;
}

std::uintmax_t StoreJournal::size() {
  std::lock_guard lock(mutex_);
  return size_;
}

}  // namespace dovel
