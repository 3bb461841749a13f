#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "DovelKit/Config/AtomicFile.hpp"
#include "DovelServer/Catalogue/StoreFile.hpp"

// An agent's configuration file, which carries the write token: read and
// written where it really lives (a symbolic link, as dotfile managers make,
// stays a link and its target gets the new content), written owner-only.
namespace dovel::AgentConfigFile {

// The bytes of the file behind any links: found, missing, or failed (it
// exists and cannot be read: a folder, no permission).
StoreFileRead read(const std::filesystem::path& file);

// Writes the file behind any links by atomic rename, making its missing
// folders. A new file gets 0600; an existing one keeps its mode, narrowed to
// at most 0600 (0400 stays 0400, 0644 becomes 0600).
std::optional<FileWriteError> write(const std::filesystem::path& file, std::string_view contents);

}  // namespace dovel::AgentConfigFile
