/*
 * Reads the session's display variables from the environment and turns them into the reason global
 * hot keys cannot work, if there is one.
 */
#include "Dovel/Platform/DesktopSession.hpp"

#include <stdlib.h>

#include <string_view>

namespace dovel {

namespace {

std::optional<std::string> variable(const char* name) {
  const char* value = ::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

}  // namespace

DesktopSession DesktopSession::fromEnvironment() {
  return {variable("DISPLAY"), variable("WAYLAND_DISPLAY").has_value() || variable("XDG_SESSION_TYPE") == "wayland"};
}

std::optional<std::string> DesktopSession::unavailableReason() const {
  // Wayland is checked first, so a session with both DISPLAY and WAYLAND_DISPLAY still reports the
  // Wayland reason.
  if (wayland) return "global hot keys are unavailable under Wayland";
  if (!x11Display) return "global hot keys are unavailable without an X display";
  return std::nullopt;
}

}  // namespace dovel
