#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "DovelKit/JSON/JSONValue.hpp"
#include "DovelKit/Models/RelayInfo.hpp"

namespace dovel {

// A device's action ran (widget id, arguments) or posted a pulse (device id, body).
using HubValueCallback = std::function<void(const std::string&, const JSONValue&)>;
// What the relay uplink reports, when the application runs one.
using RelayInfoProvider = std::function<std::optional<RelayInfo>()>;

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
  // The same unauthenticated refusal from one address is logged once per interval.
  std::chrono::milliseconds refusalLogInterval{60'000};
  HubValueCallback onAction;    // may be empty
  HubValueCallback onPulse;     // may be empty
  RelayInfoProvider relayInfo;  // may be empty: no relay
};

}  // namespace dovel
