#pragma once

#include <filesystem>
#include <string_view>

namespace dovel {

// Keeps the hub's write token where the command-line tool looks for it when
// neither --token nor DOVEL_TOKEN gives one: the file "write-token" in the
// support folder, readable by its owner only (like the keychain store beside
// it). Rewritten only when it holds something else or is open to others, so
// `dovel` works from any shell while the application serves. Never fails: an
// error is logged (without the token) and the command-line tool then asks
// for the token as before.
void storeCommandLineToken(const std::filesystem::path& supportFolder, std::string_view token);

}  // namespace dovel
