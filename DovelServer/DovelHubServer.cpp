/*
 * Holds the hub's configured parts and builds the HTTP application from them. The settings listen
 * on every IPv4 address, with TLS when a credential is given, and the route groups are added. The
 * store routes are gated by device authorization, checked through the pairing service at the time
 * given by `clock()`. The port that clients should use is read from shared run state, so it
 * follows the bound port once one is set.
 */
#include "DovelServer/DovelHubServer.hpp"

#include "DovelKit/Protocol/DovelProtocol.hpp"
#include "DovelServer/HubStore.hpp"
#include "DovelServer/PairingService.hpp"
#include "DovelServer/WidgetDataStore.hpp"

namespace dovel {

DovelHubServer::DovelHubServer(int port, std::shared_ptr<HubStore> store,
                               std::shared_ptr<PairingService> pairing,
                               std::shared_ptr<WidgetDataStore> widgetDataStore,
                               std::optional<DovelTLSCredential> tlsCredential,
                               std::optional<int> adminPort, std::string publicHost,
                               ValueCallback onAction, ValueCallback onPulse,
                               RelayInfoProvider relayInfo, HubServerOptions options)
    : port(port),
      store(std::move(store)),
      pairing(std::move(pairing)),
      widgetDataStore(std::move(widgetDataStore)),
      tlsCredential(std::move(tlsCredential)),
      adminPort(adminPort),
      publicHost(std::move(publicHost)),
      broadcaster(std::make_shared<ControlBroadcaster>()),
      actionRunner(std::make_shared<ActionRunner>(0.5)),
      dataBroadcaster(std::make_shared<DataBroadcaster>()),
      onAction(std::move(onAction)),
      onPulse(std::move(onPulse)),
      relayInfo(std::move(relayInfo)),
      options(std::move(options)),
      runState_(std::make_shared<RunState>()) {}

std::function<double()> DovelHubServer::clock() const {
  // When options.now is set it replaces PairingService::systemNow for everything that asks clock()
  // for the time.
  if (options.now) return options.now;
  return PairingService::systemNow;
}

HubApplication DovelHubServer::buildApplication() const {
  HubApplication application;
  application.settings.host = "0.0.0.0";
  application.settings.port = static_cast<std::uint16_t>(port);
  application.settings.backlog = 256;
  if (tlsCredential) {
    application.settings.tls = TLSPem{tlsCredential->certificatePEM, tlsCredential->privateKeyPEM};
  }
  auto& router = application.router;
  addPairingAndWidgetRoutes(router);
  addDataStreamRoute(router);
  addControlRoute(router);
  addActionRoute(router);
  addWidgetManagementRoutes(router);
  addDataPushRoute(router, DovelProtocol::Path::dataTemplate);
  // The gate lambda holds its own copies of the pairing pointer and the clock, so the routes keep
  // them alive apart from this server object.
  auto services = pairing;
  auto now = clock();
  addStoreRoutes(router, DovelProtocol::Path::storeCollectionTemplate, DovelProtocol::Path::storeRecordTemplate,
                 [services, now](const HttpRequest& request) {
                   // now() is called on each request, so every authorization sees the current time
                   // rather than the time the routes were built.
                   return authorizeDeviceStore(request, *services, now());
                 });
  return application;
}

int DovelHubServer::devicePort() const { return devicePortReader()(); }

std::function<int()> DovelHubServer::devicePortReader() const {
  // runState_ is captured by shared pointer, so the reader stays valid after the server is gone
  // and sees later updates. A bound port of 0 means none has been set: with 8443 configured, bound
  // 0 gives 8443 and bound 51000 gives 51000.
  return [state = runState_, configured = port] {
    const int bound = state->devicePort;
    return bound != 0 ? bound : configured;
  };
}

}  // namespace dovel
