#include "Dovel/Platform/AgentConfigFile.hpp"

#include <sys/stat.h>

namespace dovel::AgentConfigFile {

std::filesystem::path resolved(const std::filesystem::path& file) {
  auto current = file;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code error;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(current, error))) return current;
    auto target = std::filesystem::read_symlink(current, error);
    if (error) return file;
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
  return file;
}

StoreFileRead read(const std::filesystem::path& file) { return readStoreFile(resolved(file)); }

std::optional<StoreFileError> write(const std::filesystem::path& file, std::string_view contents) {
  const auto target = resolved(file);
  std::error_code error;
  std::filesystem::create_directories(target.parent_path(), error);
  mode_t mode = 0600;
  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0) mode = existing.st_mode & 0600;
  return writeStoreFileAtomically(target, contents, {.mode = mode});
}

}  // namespace dovel::AgentConfigFile
