/*
 * Builds the hub server's services from the given stores and settings, and assembles its two
 * listeners, each with a connection cap and its routes. The run state is held through a shared
 * pointer, so the services' devicePort function and every copy of the server see the port a run
 * binds. The stores' delete hook is linked separately, by dropRecordsWithWidgets.
 */
#include "DovelServer/Hub/DovelHubServer.hpp"

#include "DovelServer/Actions/ActionRunner.hpp"
#include "DovelServer/Catalogue/HubStore.hpp"
#include "DovelServer/Channels/ControlBroadcaster.hpp"
#include "DovelServer/Channels/DataBroadcaster.hpp"
#include "DovelServer/Http/DiskWorker.hpp"
#include "DovelServer/Hub/DescriptorLimit.hpp"
#include "DovelServer/Pairing/PairingService.hpp"
#include "DovelServer/Records/WidgetDataStore.hpp"
#include "DovelServer/Routes/AdminRoutes.hpp"
#include "DovelServer/Routes/DeviceActionRoutes.hpp"
#include "DovelServer/Routes/DeviceRoutes.hpp"
#include "DovelServer/Routes/StoreRoutes.hpp"

namespace dovel {

// settings_ is declared, and so initialized, before services_, which lets these initializers read
// the moved settings_ rather than the moved-from parameter.
DovelHubServer::DovelHubServer(HubStateServices services, HubServerSettings settings)
    : runState_(std::make_shared<RunState>()),
      settings_(std::move(settings)),
      services_{.store = std::move(services.store),
                .pairing = std::move(services.pairing),
                .widgetDataStore = std::move(services.widgetDataStore),
                .controlBroadcaster = std::make_shared<ControlBroadcaster>(),
                .dataBroadcaster = std::make_shared<DataBroadcaster>(),
                .actionRunner = std::make_shared<ActionRunner>(0.5),
                .diskWorker = std::make_shared<DiskWorker>(),
                .recordsWorker = std::make_shared<DiskWorker>(),
                .now = settings_.options.now ? settings_.options.now : PairingService::systemNow,
                .devicePort =
                    [state = runState_, configured = settings_.devicePort] {
                      // Reads the port a run has bound, and falls back to the configured port
                      // while none is bound (0).
                      const int bound = state->devicePort;
                      return bound != 0 ? bound : configured;
                    },
                .publicHost = settings_.publicHost,
                .dataStreamPing = settings_.options.dataStreamPing,
                .controlAuthTimeout = settings_.options.controlAuthTimeout,
                .refusalLogInterval = settings_.options.refusalLogInterval,
                .onAction = settings_.onAction,
                .onPulse = settings_.onPulse,
                .relayInfo = settings_.relayInfo} {}

// The hook holds shared ownership of the records store, so that store stays alive as long as the
// widget store keeps the hook.
void dropRecordsWithWidgets(HubStore& widgets, std::shared_ptr<WidgetDataStore> records) {
  // At once, not through a run's event queue: a widget deleted while no run
  // serves must lose its records too. The store calls the hook once its own
  // lock is released.
  widgets.setOnDelete([records = std::move(records)](const std::string& widgetId) { records->drop(widgetId); });
}

HubApplication DovelHubServer::buildApplication() const {
  HubApplication application;
  application.settings.host = "0.0.0.0";
  application.settings.port = static_cast<std::uint16_t>(settings_.devicePort);
  application.settings.backlog = 256;
  application.settings.maxConnectionsPerAddress = settings_.options.maxConnectionsPerAddress;
  // Without an explicit cap, the budget follows the descriptor limit, taken as 1,024 when
  // unreadable, which gives 704.
  application.settings.maxConnections =
      settings_.options.maxDeviceConnections.value_or(deviceConnectionBudget(descriptorLimit().value_or(1024)));
  // TLS is set only with a credential; otherwise the listener serves plain HTTP.
  if (settings_.tlsCredential) {
    application.settings.tls = TLSPem{settings_.tlsCredential->certificatePEM, settings_.tlsCredential->privateKeyPEM};
  }
  // Routes are tried in this order.
  addDeviceRoutes(application.router, services_);
  addDeviceActionRoutes(application.router, services_);
  addDataPushRoute(application.router, services_, HubListener::device);
  addStoreRoutes(application.router, services_, HubListener::device);
  return application;
}

HubApplication DovelHubServer::buildAdminApplication(int adminPort) const {
  HubApplication application;
  // Bound to loopback, so the administration routes answer only callers on this machine.
  application.settings.host = "127.0.0.1";
  application.settings.port = static_cast<std::uint16_t>(adminPort);
  application.settings.backlog = 256;
  // The default cap is a sixteenth of the descriptor limit: 64 at 1,024.
  application.settings.maxConnections =
      settings_.options.maxAdminConnections.value_or(adminConnectionBudget(descriptorLimit().value_or(1024)));
  addAdminRoutes(application.router, services_);
  return application;
}

// Uses the routes' own function, so it reports the bound port during a run.
int DovelHubServer::devicePort() const { return services_.devicePort(); }

ControlBroadcaster& DovelHubServer::controlBroadcaster() const { return *services_.controlBroadcaster; }

DataBroadcaster& DovelHubServer::dataBroadcaster() const { return *services_.dataBroadcaster; }

}  // namespace dovel
