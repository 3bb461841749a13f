/*
 * Finds the per-user support folder from XDG_DATA_HOME or the home folder and creates folders
 * restricted to their owner.
 */
#include "DovelKit/Config/SupportFolder.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace dovel {

namespace {

std::optional<std::filesystem::path> homeFolder() {
  // HOME is used only when absolute; otherwise the password entry of the real user id supplies the
  // home folder.
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return std::filesystem::path(home);
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return std::filesystem::path(found->pw_dir);
  }
  return std::nullopt;
}

// Creates ancestors first by recursion, stopping at the first folder that already exists; EEXIST
// is no failure, since another process may create a folder at the same moment.
std::error_code createMissingFolders(const std::filesystem::path& folder) {
  std::error_code error;
  if (std::filesystem::is_directory(folder, error)) return {};
  auto parent = folder.parent_path();
  if (!parent.empty() && parent != folder) {
    if (auto parentError = createMissingFolders(parent)) return parentError;
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {errno, std::generic_category()};
  return {};
}

}  // namespace

std::optional<std::filesystem::path> supportFolderPath() {
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
    return std::filesystem::path(data) / "Dovel";
  }
  auto home = homeFolder();
  if (!home) return std::nullopt;
  return *home / ".local" / "share" / "Dovel";
}

std::error_code makeOwnerOnlyFolder(const std::filesystem::path& folder) {
  if (auto error = createMissingFolders(folder)) return error;
  // An existing folder, or one the umask narrowed, gets exactly 0700.
  if (::chmod(folder.c_str(), 0700) != 0) return {errno, std::generic_category()};
  return {};
}

}  // namespace dovel
