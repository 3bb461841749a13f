#pragma once

// Whole-file writes that a crash or a failure never leaves half done: the
// contents go to a temporary file beside the target, which is flushed and
// then renamed over it, so a reader sees the old file or the new one.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "DovelKit/Base/Expected.hpp"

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

// Writes `contents` to a ReplacementFile beside `file`, flushes it (at most
// 1 MiB at a time, so that the syncs of other files wait for no more) and
// puts it in place. Without makeFolders a missing folder fails the write.
// Thread-safe: writers of one file racing each other leave one of their
// files whole.
[[nodiscard]] std::optional<FileWriteError> writeFileAtomically(const std::filesystem::path& file,
                                                                std::string_view contents,
                                                                const AtomicWriteOptions& options);

// `file` with its symbolic links followed to the final target, which need
// not exist; `file` itself when a link cannot be read or the chain loops.
std::filesystem::path finalLinkTarget(const std::filesystem::path& file);

// A new version of a file, written in steps through descriptor() under a
// temporary name beside it ("<name>.tmp-<pid>-<tag>-<n>", the tag being this
// process's own, random), then put in the file's place whole by place(), so
// that a reader sees the old file or the new one. Removed unless placed;
// one left by a process that died is found by removeAbandonedTemporaryFiles.
// One writer at a time.
class ReplacementFile {
 public:
  // Creates the temporary file beside `target` with exactly `mode`, or with
  // 0666 less the umask. A failure names the step (create or setMode).
  static Expected<ReplacementFile, FileWriteError> create(std::filesystem::path target,
                                                          std::optional<mode_t> mode = std::nullopt);
  ReplacementFile(ReplacementFile&& other) noexcept;
  ReplacementFile& operator=(ReplacementFile&&) = delete;
  ~ReplacementFile();

  int descriptor() const { return fd_; }
  const std::filesystem::path& temporaryPath() const { return temporary_; }
  // The failure of `step` on the temporary file, with errno's code; the
  // file is then removed.
  FileWriteError failed(FileWriteError::Step step);
  // Closes the file, renames it over the target and flushes the folder; the
  // caller has flushed what it wrote. With `replaceExisting` false, an
  // existing target fails it (at `replace`, with EEXIST). On failure the
  // temporary file is removed and the target is as it was.
  [[nodiscard]] std::optional<FileWriteError> place(bool replaceExisting = true);

 private:
  ReplacementFile(std::filesystem::path target, std::filesystem::path temporary, int fd);
  void remove();

  std::filesystem::path target_;
  std::filesystem::path temporary_;
  int fd_ = -1;
  bool pending_ = true;  // neither placed nor removed
};

// Makes a name made, renamed or removed in `folder` durable. A folder that
// refuses fsync is no failure: the file's own contents are already synced.
void syncFolder(const std::filesystem::path& folder);

// Removes the temporary files that writers of `file` left beside it when
// they died between creating and renaming them, those of an earlier process
// that had this one's pid too. Files of a process that is still running are
// kept.
void removeAbandonedTemporaryFiles(const std::filesystem::path& file);

}  // namespace dovel
