#pragma once

#include <filesystem>

#include "Dovel/Core/ControllerRuntime.hpp"
#include "Dovel/Core/PlatformServices.hpp"
#include "Dovel/Platform/DesktopSession.hpp"

namespace dovel {

// Where the platform services find things. The program takes them from the
// running process; tests point them into temporary folders.
struct LinuxPlatformPlaces {
  std::filesystem::path executableFolder;  // Dovel, dovel-cli and dovel-mcp side by side
  std::filesystem::path executable;        // the running Dovel, started again at login
  std::filesystem::path home;
  std::filesystem::path supportFolder;
  std::filesystem::path autostartFolder;  // the desktop's autostart entries
  std::filesystem::path systemBinFolder = "/usr/local/bin";
  std::filesystem::path systemRoot = "/";  // where /proc and /sys are read
  DesktopSession session;
  int adminPort = 8444;  // the administration listener the agents' entries name
};

// Every platform service the controller calls, on Linux: Avahi, /proc and
// /sys, the agent's usage file, X key grabs, the autostart entry, the
// agents' files and the command-line link. Their log lines go to the
// application's log. `runtime` (the controller's) is not owned and must
// outlive the services.
PlatformServices linuxPlatformServices(const LinuxPlatformPlaces& places, ControllerRuntime& runtime);

}  // namespace dovel
