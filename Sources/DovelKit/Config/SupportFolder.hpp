#pragma once

#include <filesystem>
#include <optional>
#include <system_error>

namespace dovel {

// The folder the hub, the keychain store and the command-line tool share:
// ${XDG_DATA_HOME:-~/.local/share}/Dovel. A relative XDG_DATA_HOME is
// ignored, as the XDG rules ask. Nothing when no home folder is known.
// Read from the environment on every call.
std::optional<std::filesystem::path> supportFolderPath();

// Creates `folder` and any missing parents with mode 0700 and narrows an
// existing `folder` to 0700. Parents that exist keep their mode.
std::error_code makeOwnerOnlyFolder(const std::filesystem::path& folder);

}  // namespace dovel
