#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "DovelKit/Models/JSONValue.hpp"
#include "DovelKit/Models/RecordCoding.hpp"
#include "DovelKit/Models/RelayInfo.hpp"
#include "DovelKit/Models/StoreRecord.hpp"
#include "DovelKit/Protocol/HubLimits.hpp"
#include "DovelServer/Actions/ActionRunner.hpp"
#include "DovelServer/Channels/ControlBroadcaster.hpp"
#include "DovelServer/Channels/DataBroadcaster.hpp"
#include "DovelServer/Hub/HubServerSettings.hpp"
#include "DovelServer/Kernel/HttpServer.hpp"

namespace dovel {

class HubStore;
class PairingService;
class WidgetDataStore;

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
  using ValueCallback = HubServerSettings::ValueCallback;
  using RelayInfoProvider = HubServerSettings::RelayInfoProvider;

  static constexpr std::size_t maxHTMLBytes = HubLimits::maxHTMLBytes;
  static constexpr std::size_t maxIconPNGBytes = HubLimits::maxIconPNGBytes;

  // Binds nothing and touches no file; creates the two broadcasters and the
  // action runner (0.5 s between two runs of one widget).
  DovelHubServer(HubStateServices services, HubServerSettings settings);

  // Installs the store's hooks, then serves the device listener, the
  // administration listener (when `adminPort` is set) and the event pump
  // until stop(), SIGTERM or SIGINT; returns nothing then. A credential that
  // cannot be used, or a port that cannot be bound, is returned as an error
  // with nothing left listening. May be called again after it returned.
  std::optional<ServerError> run(std::function<void(const HubPorts&)> onListening = {});
  // Ends a run in progress, gracefully; a later run is not affected.
  void stop();
  // The port devices reach: the bound one while a run serves, else `port`.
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

  // Request conventions shared by the routes of both listeners.

  // The text after "Bearer " in the Authorization header (several headers
  // joined with ", "), unchanged; nothing without that exact prefix.
  static std::optional<std::string> bearerToken(const HttpRequest& request);
  // The bearer token compared in constant time with the write token.
  static bool isWriteTokenRequest(const HttpRequest& request, const PairingService& pairing);
  // A valid device session, or failing that the write token.
  static bool authorizeDeviceStore(const HttpRequest& request, PairingService& pairing, double now);
  // limit, since and order from the query (first occurrence of each).
  static StoreQuery parseStoreQuery(const HttpRequest& request);

  // The body as a `T`, or nothing on any decoding failure.
  template <class T>
  static std::optional<T> decodeBody(std::string_view body) {
    auto decoded = decodeJSON<T>(body);
    if (!decoded) return std::nullopt;
    return std::move(*decoded);
  }
  // 200 with the record as JSON; throws when it cannot be encoded (the
  // kernel answers that with an empty 500).
  template <class T>
  static HttpResponse jsonResponse(const T& record) {
    auto encoded = encodeJSON(record);
    if (!encoded) throw std::runtime_error("answer cannot be encoded as JSON");
    return HttpResponse::json(std::move(*encoded));
  }

  // Fields, shared by every copy.
  int port;
  std::shared_ptr<HubStore> store;
  std::shared_ptr<PairingService> pairing;
  std::shared_ptr<WidgetDataStore> widgetDataStore;
  std::optional<DovelTLSCredential> tlsCredential;
  std::optional<int> adminPort;
  std::string publicHost;
  std::shared_ptr<ControlBroadcaster> broadcaster;
  std::shared_ptr<ActionRunner> actionRunner;
  std::shared_ptr<DataBroadcaster> dataBroadcaster;
  ValueCallback onAction;
  ValueCallback onPulse;
  RelayInfoProvider relayInfo;
  HubServerOptions options;

 private:
  // The run in progress, shared by every copy so that any of them can stop it.
  struct RunState {
    // The device listener's bound port while a run serves; `port` otherwise
    // (they differ when `port` is 0).
    std::atomic<int> devicePort{0};
    std::mutex mutex;
    // State below is protected by mutex.
    HttpServer* current = nullptr;  // not owned; lives while its run does
  };
  // The injected clock, or the wall clock.
  std::function<double()> clock() const;
  std::function<int()> devicePortReader() const;
  void addStoreRoutes(Router& router, std::string_view collectionTemplate, std::string_view recordTemplate,
                      std::function<bool(const HttpRequest&)> authorize) const;
  void addDataPushRoute(Router& router, std::string_view routeTemplate) const;
  // The device listener's routes, in registration order.
  void addPairingAndWidgetRoutes(Router& router) const;
  void addDataStreamRoute(Router& router) const;
  void addControlRoute(Router& router) const;
  void addActionRoute(Router& router) const;
  void addWidgetManagementRoutes(Router& router) const;

  std::shared_ptr<RunState> runState_;
};

// A signed 64-bit decimal integer: an optional "+" or "-", then one or more
// digits and nothing else, within range.
std::optional<std::int64_t> decimalInteger(std::string_view text);

}  // namespace dovel
