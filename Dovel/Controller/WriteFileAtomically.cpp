/*
 * Replaces a configuration file whole. A symbolic link is first resolved to the file it points at.
 * Missing parent folders are then made, and the store's atomic writer does the write. Each failure
 * is logged, and the call then returns.
 */
#include "Dovel/Controller/WriteFileAtomically.hpp"

#include "Dovel/Core/AppLog.hpp"
#include "DovelServer/Catalogue/StoreFile.hpp"

namespace dovel {

namespace fs = std::filesystem;

void writeFileAtomically(std::string_view contents, const fs::path& destination) {
  std::error_code error;
  fs::path target = destination;
  // Dotfile managers link these files from elsewhere: replace what the link points at.
  if (fs::is_symlink(destination, error)) {
    // weakly_canonical follows the whole chain of links, so a link to a link still ends at the
    // real file.
    target = fs::weakly_canonical(destination, error);
    if (error) {
      appLog().error("cannot follow the link " + destination.string() + ": " + error.message());
      return;
    }
  }
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), error);
  if (auto failed = writeStoreFileAtomically(target, contents, {.mode = 0600, .keepExistingMode = true})) {
    appLog().error("cannot write " + target.string() + ": " + failed->message);
  }
}

}  // namespace dovel
