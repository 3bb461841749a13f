#pragma once

#include <filesystem>
#include <string_view>

namespace dovel {

// Writes a configuration file whole, for the agents' files and the
// onboarding: creates the missing folders, then replaces the file by an
// atomic rename, so a reader sees the old file or the new one. A new file
// is readable by its owner only (it may carry the write token); an existing
// one keeps its mode, and a symbolic link keeps pointing at its target,
// which is the file replaced. Never fails: an error is logged (without the
// contents) and leaves the old file as it was.
void writeFileAtomically(std::string_view contents, const std::filesystem::path& destination);

}  // namespace dovel
