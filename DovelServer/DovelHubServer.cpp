#include "DovelServer/DovelHubServer.hpp"

#include <atomic>
#include <mutex>
#include <thread>
#include <variant>

#include "DovelKit/Protocol/DovelProtocol.hpp"
#include "DovelServer/AsyncQueue.hpp"
#include "DovelServer/HubStore.hpp"
#include "DovelServer/PairingService.hpp"
#include "DovelServer/WidgetDataStore.hpp"

namespace dovel {

namespace {

// The store's changes on their way to the subscribers, in store order.
struct ControlEvent {
  ControlMessage message;
  std::optional<std::string> deviceId;  // absent: every device
};
struct DataEvent {
  std::string widgetId;
  DataEnvelope envelope;
};
struct DropEvent {
  std::string widgetId;
};
using BroadcastEvent = std::variant<ControlEvent, DataEvent, DropEvent>;

// Delivers each event to its one destination, one at a time, until the
// queue is finished.
void pumpEvents(AsyncQueue<BroadcastEvent>& queue, ControlBroadcaster& broadcaster,
                DataBroadcaster& dataBroadcaster, WidgetDataStore& records) {
  while (true) {
    auto event = queue.waitPop(std::chrono::hours(1));
    if (!event) {
      if (queue.isFinished()) return;
      continue;
    }
    if (auto* control = std::get_if<ControlEvent>(&*event)) {
      if (control->deviceId) {
        broadcaster.send(control->message, *control->deviceId);
      } else {
        broadcaster.broadcast(control->message);
      }
    } else if (auto* data = std::get_if<DataEvent>(&*event)) {
      dataBroadcaster.broadcast(data->widgetId, data->envelope);
    } else if (auto* drop = std::get_if<DropEvent>(&*event)) {
      records.drop(drop->widgetId);
    }
  }
}

}  // namespace

// The run in progress, shared by every copy so that any of them can stop it.
struct DovelHubServer::RunState {
  // The device listener's bound port while a run serves; `port` otherwise
  // (they differ when `port` is 0).
  std::atomic<int> devicePort{0};
  std::mutex mutex;
  // State below is protected by mutex.
  HttpServer* current = nullptr;  // not owned; lives while its run does
};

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

std::optional<ServerError> DovelHubServer::run(std::function<void(const HubPorts&)> onListening) {
  auto queue = std::make_shared<AsyncQueue<BroadcastEvent>>();
  store->setOnChange([queue](const ControlMessage& message, const std::optional<std::string>& deviceId) {
    queue->push(ControlEvent{message, deviceId});
  });
  store->setOnDataChange([queue](const std::string& widgetId, const DataEnvelope& envelope) {
    queue->push(DataEvent{widgetId, envelope});
  });
  store->setOnDelete([queue](const std::string& widgetId) { queue->push(DropEvent{widgetId}); });

  HttpServer server(options.server);
  auto device = buildApplication();
  if (auto error = server.addListener(std::move(device.settings), std::move(device.router))) return error;
  if (adminPort) {
    auto admin = buildAdminApplication(*adminPort);
    if (auto error = server.addListener(std::move(admin.settings), std::move(admin.router))) return error;
  }

  {
    std::lock_guard lock(runState_->mutex);
    runState_->current = &server;
  }
  std::thread pump([queue, broadcaster = broadcaster, dataBroadcaster = dataBroadcaster,
                    records = widgetDataStore] { pumpEvents(*queue, *broadcaster, *dataBroadcaster, *records); });
  const bool hasAdmin = adminPort.has_value();
  auto result = server.run([&](const std::vector<std::uint16_t>& ports) {
    if (!onListening) return;
    runState_->devicePort = ports.at(0);
    HubPorts bound{ports.at(0), std::nullopt};
    if (hasAdmin) bound.adminPort = ports.at(1);
    onListening(bound);
  });
  {
    std::lock_guard lock(runState_->mutex);
    runState_->current = nullptr;
  }
  runState_->devicePort = 0;
  queue->close();
  pump.join();
  return result;
}

int DovelHubServer::devicePort() const { return devicePortReader()(); }

std::function<int()> DovelHubServer::devicePortReader() const {
  return [state = runState_, configured = port] {
    const int bound = state->devicePort;
    return bound != 0 ? bound : configured;
  };
}

void DovelHubServer::stop() {
  std::lock_guard lock(runState_->mutex);
  if (runState_->current) runState_->current->stop();
}

}  // namespace dovel
