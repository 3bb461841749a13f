#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <system_error>

#include "DovelKit/Models/Expected.hpp"

namespace dovel {

// The whole file at `path` (relative to the current folder; "~" is not
// expanded), or why it could not be read.
Expected<std::string, std::error_code> readWholeFile(const std::string& path);

// The item's modification time, the item itself (a symbolic link is not
// followed); nothing when it cannot be examined.
std::optional<std::chrono::nanoseconds> modificationTime(const std::string& path);

}  // namespace dovel
