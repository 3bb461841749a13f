/*
 * Fills the PlatformServices bundle with a Linux implementation of each service, each made from
 * the given places and held by shared pointer. The hot keys, the modifier monitor and the network
 * probe also get the runtime; the rest get only paths and a log sink. The appearance source is not
 * set here and is left to the caller.
 */
#include "Dovel/Entry/LinuxPlatformServices.hpp"

#include "Dovel/Appearance/LinuxHotKeys.hpp"
#include "Dovel/Appearance/LinuxModifierMonitor.hpp"
#include "Dovel/Core/AppLogSink.hpp"
#include "Dovel/Core/LinuxServiceAdvertiser.hpp"
#include "Dovel/Login/LinuxNetworkProbe.hpp"
#include "Dovel/Platform/AutostartLoginItem.hpp"
#include "Dovel/Platform/SystemStatsCollector.hpp"
#include "Dovel/Platform/UsageCollector.hpp"
#include "Dovel/Tools/LinuxAgentRegistrations.hpp"
#include "Dovel/Tools/LinuxCommandLineLink.hpp"

namespace dovel {

PlatformServices linuxPlatformServices(const LinuxPlatformPlaces& places, ControllerRuntime& runtime) {
  PlatformServices services;
  services.advertiser = std::make_shared<LinuxServiceAdvertiser>(appLogSink());
  services.statistics = std::make_shared<SystemStatsCollector>(places.systemRoot);
  services.usage =
      std::make_shared<UsageCollector>(UsageCollectorFiles::standard(places.home, places.supportFolder), appLogSink());
  services.hotKeys = std::make_shared<LinuxHotKeys>(places.session, appLogSink(), runtime);
  services.modifiers = std::make_shared<LinuxModifierMonitor>(places.session, appLogSink(), runtime);
  // Login-item failures go to the plain log, as "Dovel: login-item …".
  services.loginItem = std::make_shared<AutostartLoginItem>(places.autostartFolder, places.executable, plainLogSink());
  // The registration entries name the executable folder and adminPort, so adminPort should be the
  // port the hub listens on; the caller passes the config's.
  services.agentRegistrations = std::make_shared<LinuxAgentRegistrations>(
      MCPRegistrationPlaces{places.home, places.executableFolder, places.adminPort});
  services.commandLineLink = std::make_shared<LinuxCommandLineLink>(
      CommandLineLinkPlaces::standard(places.executableFolder, places.home, places.systemBinFolder));
  // Wraps the Avahi-based probe so that its answer reaches the controller's thread through
  // runtime.
  services.networkProbe = std::make_shared<LinuxNetworkProbe>(appLogSink(), runtime);
  return services;
}

}  // namespace dovel
