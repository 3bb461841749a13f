/*
 * Binds the agent file's size cap and its owner-only, link-following, folder-making write options
 * to the shared user-file read and atomic write.
 */
#include "Dovel/Platform/AgentConfigFile.hpp"

namespace dovel::AgentConfigFile {

UserFileRead read(const std::filesystem::path& file) { return readUserFile(file, kMaxBytes); }

std::optional<FileWriteError> write(const std::filesystem::path& file, std::string_view contents) {
  return writeFileAtomically(file, contents,
                             {.mode = 0600, .keepExistingModeWithin = 0600, .makeFolders = true, .followLinks = true});
}

}  // namespace dovel::AgentConfigFile
