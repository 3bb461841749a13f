#pragma once

#include <optional>
#include <string>

namespace dovel {

// The graphical session the application runs in, as far as global keyboard
// services care: they work through an X display, and not under Wayland,
// where no client may watch keys meant for another.
struct DesktopSession {
  std::optional<std::string> x11Display;  // DISPLAY
  bool wayland = false;                   // WAYLAND_DISPLAY set or XDG_SESSION_TYPE "wayland"

  static DesktopSession fromEnvironment();

  // Why global keys cannot work here, or none when they can.
  std::optional<std::string> unavailableReason() const;
};

}  // namespace dovel
