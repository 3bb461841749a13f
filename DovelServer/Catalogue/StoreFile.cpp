#include "DovelServer/Catalogue/StoreFile.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dovel {

namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { close(); }

  int get() const { return fd_; }
  // Closes now and reports whether the close succeeded (a late write error).
  bool close() {
    // A second close does nothing, since the first leaves fd_ at -1.
    if (fd_ < 0) return true;
    int result = ::close(fd_);
    fd_ = -1;
    return result == 0;
  }

 private:
  int fd_;
};

}  // namespace

StoreFileError errnoError(std::string_view what, const std::filesystem::path& file, int code) {
  return {std::string(what) + " " + file.string() + ": " + std::strerror(code), code};
}

StoreFileRead readStoreFile(const std::filesystem::path& file) {
  StoreFileRead result;
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A missing file gives the default result: status missing, no error.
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
      // A read interrupted by a signal is retried, not taken as a failure.
      if (errno == EINTR) continue;
      result.status = StoreFileStatus::failed;
      result.error = errnoError("Cannot read", file, errno);
      // Bytes already read are dropped, so a failed read never passes off part of a file as its
      // contents.
      result.contents.clear();
      return result;
    }
    if (count == 0) break;
    result.contents.append(buffer, static_cast<std::size_t>(count));
  }
  result.status = StoreFileStatus::found;
  return result;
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
    // The bare name is tried first, then ".1" up to ".1000"; once ".1000" is taken too, the EEXIST
    // is reported as the error.
    if (errno != EEXIST || attempt > 1000) return errnoError(what, file, errno);
    target = base;
    target += "." + std::to_string(attempt);
  }
  // Without this the new directory entry may not survive a crash.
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
                                                                   std::string_view contents, std::int64_t unixTime) {
  struct stat original {};
  // The copy keeps the original's permission bits, or gets 0600 when the original cannot be
  // stat'ed.
  const mode_t mode = ::stat(file.c_str(), &original) == 0 ? (original.st_mode & 07777) : 0600;
  return placeAside(file, unixTime, "Cannot copy aside", [&](const std::filesystem::path& target) {
    auto failed = writeFileAtomically(target, contents, {.mode = mode, .replaceExisting = false});
    if (!failed) return true;
    // Only a taken name (EEXIST from the rename) moves on to the next name.
    const bool taken = failed->step == FileWriteError::Step::replace && failed->code == EEXIST;
    // An EEXIST from any other step becomes EIO, so that placeAside stops instead of trying the
    // next name; all other codes pass through unchanged.
    errno = taken || failed->code != EEXIST ? failed->code : EIO;
    return false;
  });
}

}  // namespace dovel
