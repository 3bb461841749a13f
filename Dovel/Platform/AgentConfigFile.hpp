#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "Dovel/Platform/UserFile.hpp"
#include "DovelKit/Config/AtomicFile.hpp"

// An agent's configuration file, which carries the write token: read and
// written where it really lives (a symbolic link, as dotfile managers make,
// stays a link and its target gets the new content), written owner-only.
namespace dovel::AgentConfigFile {

// Agents keep their history in these files, so they grow large; past this
// they are left alone.
inline constexpr std::size_t kMaxBytes = 64 * 1024 * 1024;

// The file behind any links, when it is a regular file of at most kMaxBytes
// (see readUserFile): found, missing, or failed.
UserFileRead read(const std::filesystem::path& file);

// Writes the file behind any links by atomic rename, making its missing
// folders. A new file gets 0600; an existing one keeps its mode, narrowed to
// at most 0600 (0644 becomes 0600). The caller leaves a read-only file alone.
std::optional<FileWriteError> write(const std::filesystem::path& file, std::string_view contents);

}  // namespace dovel::AgentConfigFile
