#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "DovelKit/MCP/CLIInstallState.hpp"

// Judgements behind the command-line link. Paths compare as texts after
// trailing slashes are dropped ("/" stays "/"); nothing else is resolved:
// no "~", no symbolic links, no "." or "..". Thread-safe: no state.
namespace dovel::CLIInstaller {

// `currentDestination` is the target text of the item named "dovel" (none
// when there is no item); `bundledBinary` the tool the application carries.
CLIInstallState state(std::optional<std::string_view> currentDestination, std::string_view bundledBinary);

// True when `folder` is one of the ":"-separated components of `searchPath`;
// empty components are ignored, so the empty folder is never contained.
bool pathContains(std::string_view folder, std::string_view searchPath);

// The folders shells search, joined with ":": the lines of `pathsFile`, then
// of each file in `pathsFolder` by ordinal name order, then the components of
// `pathVariable`. Lines are trimmed of spaces and tabs; empty ones and
// unreadable or missing files contribute nothing; duplicates stay.
std::string searchPath(const std::filesystem::path& pathsFile, const std::filesystem::path& pathsFolder,
                       std::optional<std::string_view> pathVariable);

// searchPath over "/etc/paths", "/etc/paths.d" (both usually absent on
// Linux) and this process's PATH. Reads the files on every call.
std::string shellSearchPath();

}  // namespace dovel::CLIInstaller
