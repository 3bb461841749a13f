/*
 * Reads files and descriptors whole under a byte cap, and takes a stat snapshot that callers
 * compare to tell whether a file changed. readWholeFile opens the path and passes the descriptor
 * to readAll, which runs the capped loop. fileState stands apart and shares no state with them.
 */
#include "dovel-cli/FileReading.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace dovel {

Expected<std::string, std::error_code> readAll(int descriptor, std::size_t maxBytes) {
  std::string contents;
  char buffer[64 * 1024];
  while (true) {
    // Asks for at most one byte past the cap, so a file of exactly maxBytes reads whole and one
    // more byte proves it too long: with maxBytes 10 and 10 bytes held, room is 1.
    auto room = std::min(sizeof buffer, maxBytes + 1 - contents.size());
    auto got = ::read(descriptor, buffer, room);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::error_code(errno, std::generic_category());
    if (got == 0) return contents;
    contents.append(buffer, static_cast<std::size_t>(got));
    if (contents.size() > maxBytes) return std::make_error_code(std::errc::file_too_large);
  }
}

Expected<std::string, std::error_code> readWholeFile(const std::string& path, std::size_t maxBytes) {
  int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return std::error_code(errno, std::generic_category());
  auto contents = readAll(descriptor, maxBytes);
  ::close(descriptor);
  return contents;
}

std::optional<FileState> fileState(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return FileState{
      .device = static_cast<std::uint64_t>(status.st_dev),
      .inode = static_cast<std::uint64_t>(status.st_ino),
      .size = static_cast<std::int64_t>(status.st_size),
      .modified = std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec)};
}

}  // namespace dovel
