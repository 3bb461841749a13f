#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace dovel {

// <support folder>/write-token, where the hub leaves its write token.
// Empty when no home folder is known.
std::filesystem::path defaultTokenPath();

// The token file's path as the texts show it.
std::string tokenPathText();

// The write token: `option` when non-empty, else DOVEL_TOKEN when non-empty,
// else the token file's text without surrounding white space, else empty.
std::string resolveToken(const std::optional<std::string>& option);

}  // namespace dovel
