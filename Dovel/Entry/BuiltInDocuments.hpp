#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dovel {

// The text of a built-in widget document carried as a resource
// (":/BuiltInWidgets/<name>.html"); nothing when the build has none.
// Callable from any thread.
std::optional<std::string> builtInDocument(std::string_view name);

}  // namespace dovel
