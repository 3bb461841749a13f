#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "DovelServer/Channels/ControlBroadcaster.hpp"
#include "DovelServer/Channels/DataBroadcaster.hpp"
#include "DovelServer/Http/Router.hpp"
#include "DovelServer/Http/ServerOptions.hpp"
#include "DovelServer/Hub/HubServerSettings.hpp"
#include "DovelServer/Routes/HubServices.hpp"

namespace dovel {

class HttpServer;

// Has `widgets` drop a widget's records when it deletes the widget, online
// or not: the records are gone once the deletion has returned. The delete
// hook has one owner, whoever makes the two stores, which calls this once.
void dropRecordsWithWidgets(HubStore& widgets, std::shared_ptr<WidgetDataStore> records);

// The ports `run` listens on once both listeners accept connections.
struct HubPorts {
  std::uint16_t devicePort = 0;
  std::optional<std::uint16_t> adminPort;
};

// A listener ready to be bound: where, and the routes it serves.
struct HubApplication {
  ListenerSettings settings;
  Router router;
};

// The hub server: the hub's state services, the application's callbacks and
// the two listeners that serve them. Copies share the services and the
// running state, so any copy may stop a run.
// Thread-safe: `stop` and the push operations may be called from any thread.
class DovelHubServer {
 public:
  // Binds nothing and touches no file; creates the two broadcasters and the
  // action runner (0.5 s between two runs of one widget). The stores come
  // linked by their maker (dropRecordsWithWidgets).
  DovelHubServer(HubStateServices services, HubServerSettings settings);

  // Installs the store's change hooks, then serves the device listener, the
  // administration listener (when `adminPort` is set) and the event pump
  // until stop(), SIGTERM or SIGINT; returns nothing then. A credential that
  // cannot be used, or a port that cannot be bound, is returned as an error
  // with nothing left listening. May be called again after it returned.
  std::optional<ServerError> run(std::function<void(const HubPorts&)> onListening = {});
  // Ends a run in progress, gracefully; a later run is not affected.
  void stop();
  // Gives heap freed in bulk outside the listeners (a dropped relay link's
  // answers) back to the system, in the run's own time; nothing between runs.
  void returnFreedMemory();
  // The port devices reach: the bound one while a run serves, else `devicePort`.
  int devicePort() const;

  // The listeners `run` serves; each call builds them anew.
  HubApplication buildApplication() const;
  HubApplication buildAdminApplication(int adminPort) const;

  // Push operations: read and drive the devices' control channels.
  std::set<std::string> connectedControlDeviceIds() const;
  std::map<std::string, std::string> currentOpenWidgets() const;
  void publishAppearance(bool dark);
  void publishBirdColor(std::int64_t index, std::string_view toDevice);
  void publishHotkeyHints(bool on);
  void publishShowLauncher();
  void publishOpenWidget(std::string_view widgetId, std::optional<std::string> toDevice);
  void publishDisconnect(std::string_view deviceId);
  void publishOffline();
  void publishMacReady(bool ready);

  // The channels' fan-out, shared by every copy; for subscribers outside a run.
  ControlBroadcaster& controlBroadcaster() const;
  DataBroadcaster& dataBroadcaster() const;

 private:
  // The run in progress, shared by every copy so that any of them can stop it.
  struct RunState {
    // The device listener's bound port while a run serves; 0 otherwise.
    std::atomic<int> devicePort{0};
    std::mutex mutex;
    // State below is protected by mutex.
    HttpServer* current = nullptr;  // not owned; lives while its run does
  };

  std::shared_ptr<RunState> runState_;
  // Constant after construction; the services' state is theirs to guard.
  HubServerSettings settings_;
  HubServices services_;
};

}  // namespace dovel
