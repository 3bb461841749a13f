#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

#include "DovelKit/Base/Expected.hpp"

namespace dovel {

// The whole file at `path` (relative to the current folder; "~" is not
// expanded), or why it could not be read. Reads at most `maxBytes` + 1
// bytes: a longer file fails with std::errc::file_too_large, so endless
// inputs such as /dev/zero end at once.
Expected<std::string, std::error_code> readWholeFile(const std::string& path, std::size_t maxBytes);

// The same for an open descriptor, which stays open.
Expected<std::string, std::error_code> readAll(int descriptor, std::size_t maxBytes);

// What identifies one state of a file: which file it is, its size and its
// modification time. Two looks that agree saw the same settled content.
struct FileState {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::chrono::nanoseconds modified{};

  friend bool operator==(const FileState&, const FileState&) = default;
};

// The file's state, a symbolic link followed to its target (as reading it
// does); nothing when it cannot be examined.
std::optional<FileState> fileState(const std::string& path);

}  // namespace dovel
