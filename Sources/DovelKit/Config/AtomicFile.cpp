/*
 * Writes a file's new contents under a temporary name beside it and renames that name over the
 * target, so a reader finds the old file or the new one. ReplacementFile owns the temporary file
 * from create to place: it holds the open descriptor and the pending_ flag, and a failure or early
 * destruction closes the descriptor and unlinks the temporary name. writeFileAtomically picks the
 * target and mode, writes and syncs through the descriptor, then calls place, which closes,
 * renames and syncs the folder. removeAbandonedTemporaryFiles reads the pid and process tag in
 * temporary names to find files whose writer has died.
 */
#include "DovelKit/Config/AtomicFile.hpp"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <random>
#include <utility>

namespace dovel {

namespace {

using Step = FileWriteError::Step;

// Sits between the target's name and the pid, so "config.json" gets temporaries named
// "config.json.tmp-4242-<tag>-<n>".
constexpr std::string_view temporaryMarker = ".tmp-";
// A file system that makes one file's sync wait for the blocks another file
// has written and not yet synced (ext4's ordered data) makes it wait for
// one piece of a large file, not for the whole of it.
constexpr std::size_t syncedPiece = 1 << 20;

// Builds the error from a code the caller has already taken from errno, before any cleanup call
// can change it.
FileWriteError failure(Step step, const std::filesystem::path& path, int code) {
  return {step, code, path,
          "Cannot " + std::string(to_string(step)) + " " + path.string() + ": " + std::strerror(code)};
}

// Owns one descriptor and closes it once; a negative value means nothing to close.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { close(); }

  int get() const { return fd_; }
  // Closes now and reports whether the close succeeded (a late write error).
  bool close() {
    if (fd_ < 0) return true;
    const int result = ::close(fd_);
    fd_ = -1;
    return result == 0;
  }

 private:
  int fd_;
};

// Loops because write may accept only part of the buffer; an interrupted call is retried, and any
// other error ends the write with errno left set for the caller.
bool writeAll(int fd, std::string_view contents) {
  while (!contents.empty()) {
    const ssize_t written = ::write(fd, contents.data(), contents.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    contents.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// This process's mark beside its pid in the names of its temporary files:
// a process given the pid of one that was killed (PID 1 in a restarted
// container) tells that one's files from its own.
const std::string& processTag() {
  static const std::string tag = [] {
    std::random_device source;
    // Two draws are joined into one 64-bit value; to_chars writes at most 16 hex digits with no
    // leading zeros, so the tag can be shorter than 16 characters.
    const auto value = (std::uint64_t{source()} << 32) | source();
    char text[16];
    auto end = std::to_chars(text, text + sizeof text, value, 16).ptr;
    return std::string(text, end);
  }();
  return tag;
}

// The pid and the process's tag let removeAbandonedTemporaryFiles tell a
// dead writer's file from a live one's; the random part keeps threads of
// one process apart.
std::filesystem::path temporaryFileBeside(const std::filesystem::path& file) {
  // One generator per thread, so threads never share its state; the draw is masked to 32 bits
  // before it joins the name.
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  auto temporary = file;
  temporary += std::string(temporaryMarker) + std::to_string(::getpid()) + "-" + processTag() + "-" +
               std::to_string(generator() & 0xffffffff);
  return temporary;
}

}  // namespace

Expected<ReplacementFile, FileWriteError> ReplacementFile::create(std::filesystem::path target,
                                                                  std::optional<mode_t> mode) {
  auto temporary = temporaryFileBeside(target);
  // O_EXCL makes a name collision fail instead of opening another writer's temporary file.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode.value_or(0666));
  if (fd < 0) return failure(Step::create, temporary, errno);
  // The object takes the descriptor before fchmod, so a fchmod failure goes through failed() and
  // unlinks the new file.
  ReplacementFile file(std::move(target), std::move(temporary), fd);
  // open() applies the umask; an explicit mode must hold exactly.
  if (mode && ::fchmod(fd, *mode) != 0) return file.failed(Step::setMode);
  return file;
}

ReplacementFile::ReplacementFile(std::filesystem::path target, std::filesystem::path temporary, int fd)
    : target_(std::move(target)), temporary_(std::move(temporary)), fd_(fd) {}

// The moved-from object is left with no descriptor and pending_ false, so its destructor neither
// closes nor unlinks what this one now owns.
ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      fd_(std::exchange(other.fd_, -1)),
      pending_(std::exchange(other.pending_, false)) {}

ReplacementFile::~ReplacementFile() { remove(); }

// Can run any number of times: the descriptor is closed once, and the name is unlinked only while
// it is still pending.
void ReplacementFile::remove() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (std::exchange(pending_, false)) ::unlink(temporary_.c_str());
}

FileWriteError ReplacementFile::failed(Step step) {
  // errno is read before remove(), whose close and unlink calls could overwrite it.
  auto error = failure(step, temporary_, errno);
  remove();
  return error;
}

std::optional<FileWriteError> ReplacementFile::place(bool replaceExisting) {
  // Closing before the rename lets a late write error from close fail the write while the target
  // is still untouched.
  if (::close(std::exchange(fd_, -1)) != 0) return failed(Step::close);
  // RENAME_NOREPLACE refuses a taken name without a window between check and rename.
  const bool placed = replaceExisting
                          ? ::rename(temporary_.c_str(), target_.c_str()) == 0
                          : ::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) == 0;
  if (!placed) {
    auto error = failure(Step::replace, target_, errno);
    remove();
    return error;
  }
  // From here the temporary name is the target, so the destructor must not unlink it.
  pending_ = false;
  // Folder sync errors are ignored, since the rename has already taken effect.
  syncFolder(target_.parent_path());
  return std::nullopt;
}

void syncFolder(const std::filesystem::path& folder) {
  // An empty parent, as for a bare file name, means the current folder; a folder that cannot be
  // opened is skipped.
  Descriptor fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

std::string_view to_string(FileWriteError::Step step) {
  switch (step) {
    case Step::makeFolders:
      return "create the folder";
    case Step::readMode:
      return "read the mode of";
    case Step::create:
      return "create";
    case Step::setMode:
      return "set the mode of";
    case Step::write:
      return "write";
    case Step::flush:
      return "flush";
    case Step::close:
      return "close";
    case Step::replace:
      return "replace";
  }
  // Reached only for a value outside the listed steps.
  return "write";
}

std::optional<FileWriteError> writeFileAtomically(const std::filesystem::path& file, std::string_view contents,
                                                  const AtomicWriteOptions& options) {
  // With followLinks the last file in the link chain is replaced, so the links themselves stay
  // links.
  const auto target = options.followLinks ? finalLinkTarget(file) : file;
  // Only an empty `file` gives an empty target, reported as a missing file.
  if (target.empty()) return failure(Step::create, target, ENOENT);
  if (options.makeFolders && target.has_parent_path()) {
    std::error_code error;
    std::filesystem::create_directories(target.parent_path(), error);
    if (error) return failure(Step::makeFolders, target.parent_path(), error.value());
  }
  std::optional<mode_t> mode = options.mode;
  if (options.keepExistingModeWithin) {
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0) {
      // stat follows links, so this is the mode of the file being replaced; for example an
      // existing 0644 with mask 0600 gives 0600. A missing target keeps options.mode.
      mode = existing.st_mode & *options.keepExistingModeWithin;
    } else if (errno != ENOENT) {
      return failure(Step::readMode, target, errno);
    }
  }

  auto replacement = ReplacementFile::create(target, mode);
  if (!replacement) return replacement.error();
  const int fd = replacement->descriptor();
  // Each 1 MiB piece but the last is followed by fdatasync; for 2.5 MiB that is 1 MiB, sync, 1
  // MiB, sync, 0.5 MiB, then the fsync below syncs data and metadata together.
  for (auto rest = contents; !rest.empty();) {
    const auto piece = rest.substr(0, syncedPiece);
    rest.remove_prefix(piece.size());
    if (!writeAll(fd, piece)) return replacement->failed(Step::write);
    if (!rest.empty() && ::fdatasync(fd) != 0) return replacement->failed(Step::flush);
  }
  if (::fsync(fd) != 0) return replacement->failed(Step::flush);
  return replacement->place(options.replaceExisting);
}

// Follows at most 40 links; a relative link target is resolved against the folder of the link that
// holds it.
std::filesystem::path finalLinkTarget(const std::filesystem::path& file) {
  auto current = file;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code error;
    // When the status cannot be read, as for a missing file, it is not a link and the chain ends
    // at current.
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(current, error))) return current;
    auto target = std::filesystem::read_symlink(current, error);
    if (error) return file;
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
  return file;
}

void removeAbandonedTemporaryFiles(const std::filesystem::path& file) {
  // Only names beginning "<name>.tmp-" are considered; other files in the folder are never
  // touched.
  const std::string prefix = file.filename().string() + std::string(temporaryMarker);
  std::error_code error;
  const auto folder = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    pid_t writer = 0;
    auto digits = std::string_view(name).substr(prefix.size());
    auto [stop, parseError] = std::from_chars(digits.data(), digits.data() + digits.size(), writer);
    // A name counts only with a positive pid followed directly by '-'; anything else is skipped.
    const bool named = parseError == std::errc() && stop != digits.data() && stop != digits.data() + digits.size() &&
                       *stop == '-' && writer > 0;
    if (!named) continue;
    if (writer == ::getpid()) {
      // Ours only with our tag: without it, an earlier process of this pid left it.
      const auto rest = digits.substr(static_cast<std::size_t>(stop - digits.data()) + 1);
      if (rest.starts_with(processTag()) && rest.substr(processTag().size()).starts_with('-')) continue;
    } else if (::kill(writer, 0) == 0 || errno == EPERM) {
      continue;
    }
    ::unlink(entry->path().c_str());
  }
}

}  // namespace dovel
