#pragma once

// Whole-file storage for the hub's state files: read whole, write whole by
// atomic rename, and keep an undecodable file aside instead of replacing it.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "DovelKit/Models/Expected.hpp"

namespace dovel {

struct StoreFileError {
  std::string message;  // names the file and the system's reason
};

enum class StoreFileStatus { found, missing, failed };

// The outcome of reading one file: its bytes, or that it does not exist, or
// that it exists and could not be read (kept apart so a failed read never
// leads to the file being replaced).
struct StoreFileRead {
  StoreFileStatus status = StoreFileStatus::missing;
  std::string contents;       // when found
  StoreFileError error;       // when failed
};

StoreFileRead readStoreFile(const std::filesystem::path& file);

struct AtomicWriteOptions {
  // The new file's permission bits; without one the process umask decides.
  std::optional<mode_t> mode;
  // When the target exists, give the new file the target's permission bits
  // (overrides `mode`).
  bool keepExistingMode = false;
};

// Writes `contents` to a temporary file beside `file`, flushes it to disk and
// renames it over `file`, then flushes the folder. A crash at any moment
// leaves the old file or the new one, never a mix. On failure the target is
// untouched and the temporary file is removed.
std::optional<StoreFileError> writeStoreFileAtomically(const std::filesystem::path& file,
                                                       std::string_view contents,
                                                       AtomicWriteOptions options = {});

// Removes the temporary files that writers of `file` left beside it when
// they died between creating and renaming them ("<name>.tmp-<pid>-<n>").
// Files of a process that is still running are kept.
void removeAbandonedTemporaryFiles(const std::filesystem::path& file);

// Renames `file` to "<name>.corrupt-<unixTime>" in the same folder (with
// ".1", ".2", ... appended when that name is taken, so nothing is ever
// overwritten). Returns the new path.
Expected<std::filesystem::path, StoreFileError> moveStoreFileAside(const std::filesystem::path& file,
                                                                   std::int64_t unixTime);

// Writes `contents` (what was read from `file`) to a new file under the name
// moveStoreFileAside would give, leaving `file` in place: for a file that
// was read in part, before the next write replaces it. Returns the new path.
Expected<std::filesystem::path, StoreFileError> copyStoreFileAside(const std::filesystem::path& file,
                                                                   std::string_view contents,
                                                                   std::int64_t unixTime);

}  // namespace dovel
