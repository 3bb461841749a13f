#pragma once

// Whole-file writes that a crash or a failure never leaves half done: the
// contents go to a temporary file beside the target, which is flushed and
// then renamed over it, so a reader sees the old file or the new one.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace dovel {

// Why a write failed. The target is as it was before and no temporary file
// is left. Never holds the contents.
struct FileWriteError {
  enum class Step {
    makeFolders,  // `path` is the folder that could not be made
    readMode,     // the existing file's mode, which was to be kept
    create,       // `path` is the temporary file from here to `close`
    setMode,
    write,
    flush,
    close,
    replace,  // the rename; `path` is the target
  };
  Step step = Step::create;
  int code = 0;  // the errno of the failed call
  std::filesystem::path path;
  std::string message;  // "Cannot create PATH: REASON", for logs and dialogs
};

// The step as the message words it ("create", "set the mode of").
std::string_view to_string(FileWriteError::Step step);

struct AtomicWriteOptions {
  // The new file's permission bits, set exactly whatever the umask; without
  // them, 0666 less the umask, as for any new file.
  std::optional<mode_t> mode;
  // When the target exists, the new file takes the target's permission bits
  // cut down to this mask instead of `mode` (07777 keeps them whole; 0600
  // keeps a stricter mode and narrows a looser one). An existing target
  // whose mode cannot be read fails the write; a missing one gets `mode`.
  std::optional<mode_t> keepExistingModeWithin;
  // Creates the target's missing folders (0777 less the umask).
  bool makeFolders = false;
  // Writes through symbolic links, as dotfile managers make them: the final
  // target (see finalLinkTarget) is replaced and every link stays a link.
  bool followLinks = false;
  // When false, an existing target fails the write (at `replace`, with
  // EEXIST) instead of being replaced.
  bool replaceExisting = true;
};

// Writes `contents` to "<name>.tmp-<pid>-<n>" beside `file`, flushes it
// (at most 1 MiB at a time, so that the syncs of other files wait for no
// more), renames it over `file` and flushes the folder. Without makeFolders a
// missing folder fails the write. Thread-safe: writers of one file racing
// each other leave one of their files whole.
[[nodiscard]] std::optional<FileWriteError> writeFileAtomically(const std::filesystem::path& file,
                                                                std::string_view contents,
                                                                const AtomicWriteOptions& options);

// `file` with its symbolic links followed to the final target, which need
// not exist; `file` itself when a link cannot be read or the chain loops.
std::filesystem::path finalLinkTarget(const std::filesystem::path& file);

// A name for a temporary file of this process beside `file`, as
// writeFileAtomically names its own, for one written in steps before it
// replaces `file`: removeAbandonedTemporaryFiles finds it once the process
// is gone.
std::filesystem::path temporaryFileBeside(const std::filesystem::path& file);

// Makes a name made, renamed or removed in `folder` durable. A folder that
// refuses fsync is no failure: the file's own contents are already synced.
void syncFolder(const std::filesystem::path& folder);

// Removes the temporary files that writers of `file` left beside it when
// they died between creating and renaming them. Files of a process that is
// still running are kept.
void removeAbandonedTemporaryFiles(const std::filesystem::path& file);

}  // namespace dovel
