#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "DovelKit/Base/Expected.hpp"
#include "dovel-cli/Console.hpp"

namespace dovel {

// <support folder>/write-token, where the hub leaves its write token.
// Empty when no home folder is known.
std::filesystem::path defaultTokenPath();

// The token file's path as the texts show it: as shellWord prints it, or
// "$XDG_DATA_HOME/Dovel/write-token" when no home folder is known.
std::string tokenPathText();

// The write token: `option` when non-empty, else DOVEL_TOKEN when non-empty,
// else the token file's text, else empty; each without surrounding white
// space. A token that holds any other control character is refused, with a
// message that names where it came from.
Expected<std::string, CLIError> resolveToken(const std::optional<std::string>& option);

}  // namespace dovel
