#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "DovelServer/Hub/HubServerSettings.hpp"

namespace dovel {

class ActionRunner;
class ControlBroadcaster;
class DataBroadcaster;
class DiskWorker;
class HubStore;
class PairingService;
class WidgetDataStore;

// Everything a route works with: the hub's services and the few settings
// routes read. DovelHubServer builds it once; a route function captures the
// parts its handlers use, so the handlers keep them alive while they serve.
// Every pointer is set, and so are `now` and `devicePort`.
struct HubServices {
  std::shared_ptr<HubStore> store;
  std::shared_ptr<PairingService> pairing;
  std::shared_ptr<WidgetDataStore> widgetDataStore;
  std::shared_ptr<ControlBroadcaster> controlBroadcaster;
  std::shared_ptr<DataBroadcaster> dataBroadcaster;
  std::shared_ptr<ActionRunner> actionRunner;
  std::shared_ptr<DiskWorker> diskWorker;     // runs the routes that change the catalogue
  std::shared_ptr<DiskWorker> recordsWorker;  // runs the record-collection routes
  std::function<double()> now;                // seconds since 1970
  std::function<int()> devicePort;            // the port devices reach: the bound one while a run serves
  std::string publicHost;                     // the host devices reach, for data endpoint URLs
  std::chrono::milliseconds dataStreamPing{15'000};
  std::chrono::milliseconds controlAuthTimeout{10'000};
  HubServerSettings::ValueCallback onAction;       // may be empty
  HubServerSettings::ValueCallback onPulse;        // may be empty
  HubServerSettings::RelayInfoProvider relayInfo;  // may be empty: no relay
};

}  // namespace dovel
