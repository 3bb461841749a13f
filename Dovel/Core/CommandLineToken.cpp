/*
 * Keeps the write token in a file for the command-line tool. The file is rewritten only when its
 * contents or permissions differ.
 */
#include "Dovel/Core/CommandLineToken.hpp"

#include <sys/stat.h>

#include "Dovel/Core/AppLog.hpp"
#include "DovelKit/Config/AtomicFile.hpp"
#include "DovelServer/Catalogue/StoreFile.hpp"

namespace dovel {

void storeCommandLineToken(const std::filesystem::path& supportFolder, std::string_view token) {
  const auto file = supportFolder / "write-token";
  const auto stored = readStoreFile(file);
  struct stat status {};
  // A failed stat counts as not owner-only. Any group or other bit (mask 0077) forces a rewrite
  // with mode 0600.
  const bool ownerOnly = ::stat(file.c_str(), &status) == 0 && (status.st_mode & 0077) == 0;
  if (stored.status == StoreFileStatus::found && stored.contents == token && ownerOnly) return;
  if (auto failed = writeFileAtomically(file, token, {.mode = 0600})) {
    appLog().error("cannot keep the write token for the command-line tool: " + failed->message);
  }
}

}  // namespace dovel
