#pragma once

// Whole-file storage for the hub's state files: read whole, write whole by
// atomic rename (DovelKit/Config/AtomicFile.hpp), and keep an undecodable
// file aside instead of replacing it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "DovelKit/Base/Expected.hpp"
#include "DovelKit/Config/AtomicFile.hpp"

namespace dovel {

struct StoreFileError {
  std::string message;  // names the file and the system's reason
  int code = 0;         // the errno of the failed call
};

// "WHAT FILE: REASON", the reason being errno `code`'s text.
StoreFileError errnoError(std::string_view what, const std::filesystem::path& file, int code);

enum class StoreFileStatus { found, missing, failed };

// The outcome of reading one file: its bytes, or that it does not exist, or
// that it exists and could not be read (kept apart so a failed read never
// leads to the file being replaced).
struct StoreFileRead {
  StoreFileStatus status = StoreFileStatus::missing;
  std::string contents;  // when found
  StoreFileError error;  // when failed
};

StoreFileRead readStoreFile(const std::filesystem::path& file);

// Renames `file` to "<name>.corrupt-<unixTime>" in the same folder (with
// ".1", ".2", ... appended when that name is taken, so nothing is ever
// overwritten). Returns the new path.
Expected<std::filesystem::path, StoreFileError> moveStoreFileAside(const std::filesystem::path& file,
                                                                   std::int64_t unixTime);

// Writes `contents` (what was read from `file`) to a new file under the name
// moveStoreFileAside would give, with `file`'s mode, leaving `file` in place:
// for a file that was read in part, before the next write replaces it.
// Returns the new path.
Expected<std::filesystem::path, StoreFileError> copyStoreFileAside(const std::filesystem::path& file,
                                                                   std::string_view contents, std::int64_t unixTime);

}  // namespace dovel
