#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace dovel {

enum class UserFileStatus { found, missing, failed };

// What reading a file of the user's (or of another program) found.
struct UserFileRead {
  UserFileStatus status = UserFileStatus::missing;
  std::string contents;   // when found
  std::string problem;    // when failed, for the user: "is not a regular file", "cannot be read (REASON)"
  bool readOnly = false;  // when found: the owner's write permission is off
};

// Reads `file` behind any symbolic links. Only a regular file of at most
// `maxBytes` is read: a FIFO would block the reader for good and a device
// (a link to /dev/zero) would never end, so both fail at once, as do a
// folder and a larger file. A missing file, or a link to nothing, is missing.
UserFileRead readUserFile(const std::filesystem::path& file, std::size_t maxBytes);

}  // namespace dovel
