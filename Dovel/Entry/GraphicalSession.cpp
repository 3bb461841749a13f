/*
 * Decides from environment variables alone whether a desktop session, or an explicitly chosen Qt
 * platform, is available.
 */
#include "Dovel/Entry/GraphicalSession.hpp"

#include <cstdlib>

namespace dovel {

namespace {

// An empty value counts as unset, so "DISPLAY=" is treated like no DISPLAY at all.
bool isSet(const char* name) {
  const char* value = std::getenv(name);
  return value && value[0] != '\0';
}

}  // namespace

std::optional<std::string> missingDisplayMessage() {
  if (isSet("QT_QPA_PLATFORM") || isSet("DISPLAY") || isSet("WAYLAND_DISPLAY")) return std::nullopt;
  return "Dovel needs a graphical desktop session, and none was found (DISPLAY and WAYLAND_DISPLAY are not set).\n"
         "Start it from your desktop, or give it a virtual display: xvfb-run Dovel\n";
}

}  // namespace dovel
