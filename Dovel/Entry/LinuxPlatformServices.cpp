#include "Dovel/Entry/LinuxPlatformServices.hpp"

#include "Dovel/Adapters/AppLogSink.hpp"
#include "Dovel/Adapters/LinuxAgentRegistrations.hpp"
#include "Dovel/Adapters/LinuxCommandLineLink.hpp"
#include "Dovel/Adapters/LinuxHotKeys.hpp"
#include "Dovel/Adapters/LinuxLoginItem.hpp"
#include "Dovel/Adapters/LinuxModifierMonitor.hpp"
#include "Dovel/Adapters/LinuxNetworkProbe.hpp"
#include "Dovel/Adapters/LinuxServiceAdvertiser.hpp"
#include "Dovel/Adapters/LinuxStatisticsFeed.hpp"
#include "Dovel/Adapters/LinuxUsageFeed.hpp"

namespace dovel {

PlatformServices linuxPlatformServices(const LinuxPlatformPlaces& places, ControllerRuntime& runtime) {
  PlatformServices services;
  services.advertiser = std::make_shared<LinuxServiceAdvertiser>(appLogSink());
  services.statistics = std::make_shared<LinuxStatisticsFeed>(places.systemRoot);
  services.usage = std::make_shared<LinuxUsageFeed>(UsageCollectorFiles::standard(places.home, places.supportFolder));
  services.hotKeys = std::make_shared<LinuxHotKeys>(places.session, appLogSink(), runtime);
  services.modifiers = std::make_shared<LinuxModifierMonitor>(places.session, appLogSink(), runtime);
  // Login-item failures go to the plain log, as "Dovel: login-item …".
  services.loginItem = std::make_shared<LinuxLoginItem>(places.autostartFolder, places.executable, plainLogSink());
  services.agentRegistrations = std::make_shared<LinuxAgentRegistrations>(
      MCPRegistrationPlaces{places.home, places.executableFolder, places.adminPort});
  services.commandLineLink = std::make_shared<LinuxCommandLineLink>(
      CommandLineLinkPlaces::standard(places.executableFolder, places.home, places.systemBinFolder));
  services.networkProbe = std::make_shared<LinuxNetworkProbe>(appLogSink(), runtime);
  return services;
}

}  // namespace dovel
