// The hub's run: the event pump and the kernel's listeners. The only part of
// the hub server that needs the network kernel, so that the routes can be
// built and driven without it (the fuzz build leaves this file out).
#include <thread>
#include <variant>

#include "DovelServer/Base/AsyncQueue.hpp"
#include "DovelServer/Catalogue/HubStore.hpp"
#include "DovelServer/Channels/ControlBroadcaster.hpp"
#include "DovelServer/Channels/DataBroadcaster.hpp"
#include "DovelServer/Hub/DovelHubServer.hpp"
#include "DovelServer/Kernel/HttpServer.hpp"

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
using BroadcastEvent = std::variant<ControlEvent, DataEvent>;

// Delivers each event to its one destination, one at a time, until the
// queue is finished.
void pumpEvents(AsyncQueue<BroadcastEvent>& queue, ControlBroadcaster& broadcaster, DataBroadcaster& dataBroadcaster) {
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
    }
  }
}

}  // namespace

std::optional<ServerError> DovelHubServer::run(std::function<void(const HubPorts&)> onListening) {
  auto queue = std::make_shared<AsyncQueue<BroadcastEvent>>();
  services_.store->setOnChange([queue](const ControlMessage& message, const std::optional<std::string>& deviceId) {
    queue->push(ControlEvent{message, deviceId});
  });
  services_.store->setOnDataChange([queue](const std::string& widgetId, const DataEnvelope& envelope) {
    queue->push(DataEvent{widgetId, envelope});
  });

  HttpServer server(settings_.options.server);
  auto device = buildApplication();
  if (auto error = server.addListener(std::move(device.settings), std::move(device.router))) return error;
  if (settings_.adminPort) {
    auto admin = buildAdminApplication(*settings_.adminPort);
    if (auto error = server.addListener(std::move(admin.settings), std::move(admin.router))) return error;
  }

  {
    std::lock_guard lock(runState_->mutex);
    runState_->current = &server;
  }
  std::thread pump(
      [queue, services = services_] { pumpEvents(*queue, *services.controlBroadcaster, *services.dataBroadcaster); });
  const bool hasAdmin = settings_.adminPort.has_value();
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

void DovelHubServer::stop() {
  std::lock_guard lock(runState_->mutex);
  if (runState_->current) runState_->current->stop();
}

void DovelHubServer::returnFreedMemory() {
  std::lock_guard lock(runState_->mutex);
  if (runState_->current) runState_->current->returnFreedMemory();
}

}  // namespace dovel
