/*
 * Reads a file into memory only when it is a regular file within a size cap. The result is
 * missing, failed with a reason meant for the user, or found with its owner-write bit.
 */
#include "Dovel/Platform/UserFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dovel {

namespace {

UserFileRead failure(std::string problem) {
  return {.status = UserFileStatus::failed, .contents = {}, .problem = std::move(problem)};
}

UserFileRead failure(int code) { return failure(std::string("cannot be read (") + std::strerror(code) + ")"); }

std::string sizeText(std::size_t bytes) {
  // 1,048,576 gives "1 MiB"; 1,000 gives "1000 bytes".
  if (bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

UserFileRead readUserFile(const std::filesystem::path& file, std::size_t maxBytes) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  // ENOENT, which a link to nothing also gives, is the missing status, not a failure.
  if (fd < 0) return errno == ENOENT ? UserFileRead{} : failure(errno);
  // Closes the descriptor on every return below.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  struct stat status {};
  // fstat on the open descriptor checks the very file that will be read, not whatever the path
  // names by now.
  if (::fstat(fd, &status) != 0) return failure(errno);
  if (!S_ISREG(status.st_mode)) return failure("is not a regular file");
  const auto tooLarge = "is larger than " + sizeText(maxBytes);
  if (static_cast<std::size_t>(status.st_size) > maxBytes) return failure(tooLarge);

  UserFileRead read{.status = UserFileStatus::found, .readOnly = (status.st_mode & S_IWUSR) == 0};
  read.contents.reserve(static_cast<std::size_t>(status.st_size));
  // The file may grow while it is read: a byte past the cap tells.
  char buffer[65536];
  // Runs until the text holds more than maxBytes, so a file that grew past the cap fails below.
  while (read.contents.size() <= maxBytes) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return failure(errno);
    if (count == 0) return read;
    read.contents.append(buffer, static_cast<std::size_t>(count));
  }
  return failure(tooLarge);
}

}  // namespace dovel
