#include "DovelServer/Hub/DovelHubServer.hpp"

#include "DovelKit/Protocol/DovelProtocol.hpp"
#include "DovelServer/Catalogue/HubStore.hpp"
#include "DovelServer/Pairing/PairingService.hpp"
#include "DovelServer/Records/WidgetDataStore.hpp"

namespace dovel {

DovelHubServer::DovelHubServer(HubStateServices services, HubServerSettings settings)
    : port(settings.devicePort),
      store(std::move(services.store)),
      pairing(std::move(services.pairing)),
      widgetDataStore(std::move(services.widgetDataStore)),
      tlsCredential(std::move(settings.tlsCredential)),
      adminPort(settings.adminPort),
      publicHost(std::move(settings.publicHost)),
      broadcaster(std::make_shared<ControlBroadcaster>()),
      actionRunner(std::make_shared<ActionRunner>(0.5)),
      dataBroadcaster(std::make_shared<DataBroadcaster>()),
      onAction(std::move(settings.onAction)),
      onPulse(std::move(settings.onPulse)),
      relayInfo(std::move(settings.relayInfo)),
      options(std::move(settings.options)),
      runState_(std::make_shared<RunState>()) {}

std::function<double()> DovelHubServer::clock() const {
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
  auto services = pairing;
  auto now = clock();
  addStoreRoutes(router, DovelProtocol::Path::storeCollectionTemplate, DovelProtocol::Path::storeRecordTemplate,
                 [services, now](const HttpRequest& request) {
                   return authorizeDeviceStore(request, *services, now());
                 });
  return application;
}

int DovelHubServer::devicePort() const { return devicePortReader()(); }

std::function<int()> DovelHubServer::devicePortReader() const {
  return [state = runState_, configured = port] {
    const int bound = state->devicePort;
    return bound != 0 ? bound : configured;
  };
}

}  // namespace dovel
