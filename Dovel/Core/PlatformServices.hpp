#pragma once

#include <memory>

#include "Dovel/Platform/AgentRegistrations.hpp"
#include "Dovel/Platform/AppearanceSource.hpp"
#include "Dovel/Platform/CommandLineLink.hpp"
#include "Dovel/Platform/HotKeys.hpp"
#include "Dovel/Platform/LocalNetworkProbe.hpp"
#include "Dovel/Platform/LoginItem.hpp"
#include "Dovel/Platform/ServiceAdvertiser.hpp"
#include "Dovel/Platform/StatisticsFeed.hpp"
#include "Dovel/Platform/UsageFeed.hpp"

namespace dovel {

// The platform services the controller calls, each behind its interface.
// Every member starts as the implementation that reports nothing; the
// program replaces those it has a real one for. Shared, because background
// work may still hold a service for a moment after the controller is gone.
struct PlatformServices {
  std::shared_ptr<ServiceAdvertiser> advertiser = std::make_shared<SilentServiceAdvertiser>();
  std::shared_ptr<StatisticsFeed> statistics = std::make_shared<SilentStatisticsFeed>();
  std::shared_ptr<UsageFeed> usage = std::make_shared<SilentUsageFeed>();
  std::shared_ptr<HotKeys> hotKeys = std::make_shared<SilentHotKeys>();
  std::shared_ptr<ModifierMonitor> modifiers = std::make_shared<SilentModifierMonitor>();
  std::shared_ptr<LoginItem> loginItem = std::make_shared<SilentLoginItem>();
  std::shared_ptr<AppearanceSource> appearance = std::make_shared<SilentAppearanceSource>();
  std::shared_ptr<AgentRegistrations> agentRegistrations = std::make_shared<SilentAgentRegistrations>();
  std::shared_ptr<CommandLineLink> commandLineLink = std::make_shared<SilentCommandLineLink>();
  std::shared_ptr<LocalNetworkProbe> networkProbe = std::make_shared<SilentLocalNetworkProbe>();
};

}  // namespace dovel
