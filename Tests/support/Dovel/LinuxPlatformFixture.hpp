#pragma once

#include <filesystem>

#include "Dovel/Entry/LinuxPlatformServices.hpp"
#include "support/CLIProcess.hpp"
#include "support/Dovel/ControllerFixture.hpp"

namespace dovel::test {

// A controller over the platform services the program builds, with every
// place they touch in the temporary home: the agents' files, the link
// folders, the autostart folder and a /proc and /sys tree of the test's own.
// The tools are the built ones beside the test program.
class LinuxPlatformFixture : public ControllerFixture {
 protected:
  LinuxPlatformFixture() {
    std::filesystem::create_directories(userHome());
    places = {.executableFolder = buildBin(),
              .executable = buildBin() / "Dovel",
              .home = userHome(),
              .supportFolder = support,
              .autostartFolder = userHome() / ".config" / "autostart",
              .systemBinFolder = home.path() / "usr-local-bin",
              .systemRoot = home.path() / "root"};
  }

  // Builds the services from `places` for the controller, made next.
  void useLinuxPlatform() {
    places.adminPort = adminPort;
    realPlatform = linuxPlatformServices(places, runtime);
  }

  std::filesystem::path userHome() const { return home.path() / "home"; }

  LinuxPlatformPlaces places;
};

}  // namespace dovel::test
