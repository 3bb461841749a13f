#pragma once

// No text that names or runs something may hold a NUL: a program's
// arguments, a path and a shell command end at the first one, so what would
// run is shorter than what was shown and allowed, and a name would reach
// another widget. The hub refuses such texts; a runner never runs them.

#include <optional>
#include <string>
#include <string_view>

#include "DovelKit/Models/WidgetCapability.hpp"

namespace dovel {

// Whether `text` holds a NUL.
inline bool holdsNUL(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// The member of an action whose text holds a NUL: "actionId", or
// "capability." and the capability's member ("capability.command",
// "capability.url"); nothing when none does.
std::optional<std::string> memberHoldingNUL(std::string_view actionId, const WidgetCapability& capability);

}  // namespace dovel
