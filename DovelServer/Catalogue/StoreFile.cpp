#include "DovelServer/Catalogue/StoreFile.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <random>

namespace dovel {

namespace {

StoreFileError errnoError(std::string_view what, const std::filesystem::path& file, int code) {
  return {std::string(what) + " " + file.string() + ": " + std::strerror(code)};
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { close(); }

  int get() const { return fd_; }
  // Closes now and reports whether the close succeeded (a late write error).
  bool close() {
    if (fd_ < 0) return true;
    int result = ::close(fd_);
    fd_ = -1;
    return result == 0;
  }

 private:
  int fd_;
};

bool writeAll(int fd, std::string_view contents) {
  while (!contents.empty()) {
    ssize_t written = ::write(fd, contents.data(), contents.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    contents.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

std::string temporarySuffix() {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  return ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(generator() & 0xffffffff);
}

// Makes the rename itself durable; a folder that refuses fsync is no failure
// of the write.
void syncFolder(const std::filesystem::path& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

StoreFileRead readStoreFile(const std::filesystem::path& file) {
  StoreFileRead result;
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return result;
    result.status = StoreFileStatus::failed;
    result.error = errnoError("Cannot open", file, errno);
    return result;
  }
  FileDescriptor guard(fd);
  char buffer[65536];
  for (;;) {
    ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      result.status = StoreFileStatus::failed;
      result.error = errnoError("Cannot read", file, errno);
      result.contents.clear();
      return result;
    }
    if (count == 0) break;
    result.contents.append(buffer, static_cast<std::size_t>(count));
  }
  result.status = StoreFileStatus::found;
  return result;
}

std::optional<StoreFileError> writeStoreFileAtomically(const std::filesystem::path& file,
                                                       std::string_view contents,
                                                       AtomicWriteOptions options) {
  std::optional<mode_t> mode = options.mode;
  if (options.keepExistingMode) {
    struct stat existing {};
    if (::stat(file.c_str(), &existing) == 0) mode = existing.st_mode & 07777;
  }
  auto temporary = file;
  temporary += temporarySuffix();
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode.value_or(0666));
  if (fd < 0) return errnoError("Cannot create", temporary, errno);
  FileDescriptor guard(fd);
  auto fail = [&](std::string_view what) {
    int code = errno;
    guard.close();
    ::unlink(temporary.c_str());
    return errnoError(what, temporary, code);
  };
  // open() applies the umask; an explicit mode must hold exactly.
  if (mode && ::fchmod(fd, *mode) != 0) return fail("Cannot set the mode of");
  if (!writeAll(fd, contents)) return fail("Cannot write");
  if (::fsync(fd) != 0) return fail("Cannot flush");
  if (!guard.close()) return fail("Cannot close");
  if (::rename(temporary.c_str(), file.c_str()) != 0) {
    int code = errno;
    ::unlink(temporary.c_str());
    return errnoError("Cannot replace", file, code);
  }
  syncFolder(file.parent_path());
  return std::nullopt;
}

void removeAbandonedTemporaryFiles(const std::filesystem::path& file) {
  const std::string prefix = file.filename().string() + ".tmp-";
  std::error_code error;
  const auto folder = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    pid_t writer = 0;
    auto digits = std::string_view(name).substr(prefix.size());
    auto [stop, parseError] = std::from_chars(digits.data(), digits.data() + digits.size(), writer);
    const bool named = parseError == std::errc() && stop != digits.data() &&
                       stop != digits.data() + digits.size() && *stop == '-' && writer > 0;
    if (!named) continue;
    if (writer == ::getpid() || ::kill(writer, 0) == 0 || errno == EPERM) continue;
    ::unlink(entry->path().c_str());
  }
}

namespace {

// Runs `place` on "<file>.corrupt-<unixTime>", then with ".1", ".2", ...
// appended while it fails with EEXIST; `place` must never replace a file.
template <class Place>
Expected<std::filesystem::path, StoreFileError> placeAside(const std::filesystem::path& file, std::int64_t unixTime,
                                                           std::string_view what, Place place) {
  auto base = file;
  base += ".corrupt-" + std::to_string(unixTime);
  auto target = base;
  for (int attempt = 1;; ++attempt) {
    if (place(target)) break;
    if (errno != EEXIST || attempt > 1000) return errnoError(what, file, errno);
    target = base;
    target += "." + std::to_string(attempt);
  }
  syncFolder(file.parent_path());
  return target;
}

}  // namespace

Expected<std::filesystem::path, StoreFileError> moveStoreFileAside(const std::filesystem::path& file,
                                                                   std::int64_t unixTime) {
  // RENAME_NOREPLACE refuses a taken name, so nothing is ever replaced.
  return placeAside(file, unixTime, "Cannot move aside", [&](const std::filesystem::path& target) {
    return ::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0;
  });
}

Expected<std::filesystem::path, StoreFileError> copyStoreFileAside(const std::filesystem::path& file,
                                                                   std::string_view contents,
                                                                   std::int64_t unixTime) {
  struct stat original {};
  const mode_t mode = ::stat(file.c_str(), &original) == 0 ? (original.st_mode & 07777) : 0600;
  return placeAside(file, unixTime, "Cannot copy aside", [&](const std::filesystem::path& target) {
    // O_EXCL refuses a taken name.
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return false;
    FileDescriptor guard(fd);
    if (writeAll(fd, contents) && ::fsync(fd) == 0 && guard.close()) return true;
    const int code = errno;
    ::unlink(target.c_str());
    errno = code == EEXIST ? EIO : code;  // a failed write is no taken name
    return false;
  });
}

}  // namespace dovel
