#pragma once

#include <optional>
#include <string>

namespace dovel {

// Why the application cannot open windows here, with what to do instead:
// no Qt platform chosen and neither DISPLAY nor WAYLAND_DISPLAY set.
// Nothing when a session (or a chosen platform, such as offscreen) exists.
std::optional<std::string> missingDisplayMessage();

}  // namespace dovel
