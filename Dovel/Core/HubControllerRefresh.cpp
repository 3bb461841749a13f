// The refresh pass and the widgets opened from this computer.
#include "Dovel/Core/HubController.hpp"
#include "DovelServer/Catalogue/HubStore.hpp"
#include "DovelServer/Pairing/PairingService.hpp"

namespace dovel {

namespace {

// Passes during which a widget opened here wins over what its device reports.
constexpr std::int64_t optimisticPasses = 3;

// What one pass reads from the services, off the controller's thread.
struct RefreshSnapshot {
  std::optional<std::vector<PairingRecord>> pairedDevices;
  std::optional<std::set<std::string>> connectedDeviceIds;
  std::optional<std::map<std::string, std::string>> openWidgets;
  ListWidgetsResult catalogue;
};

std::set<std::string> deviceIds(const std::map<std::string, std::string>& shown) {
  std::set<std::string> ids;
  for (const auto& [device, widget] : shown) ids.insert(device);
  return ids;
}

}  // namespace

void HubController::refresh(Done done) {
  inBackground([pairing = pairing_, server = server_, store = store_, now = runtime_.now()]() mutable {
    RefreshSnapshot snapshot;
    if (pairing) snapshot.pairedDevices = pairing->allRecords(now);
    if (server) {
      snapshot.connectedDeviceIds = server->connectedControlDeviceIds();
      snapshot.openWidgets = server->currentOpenWidgets();
    }
    snapshot.catalogue = store->list();
    return snapshot;
  }, [this, done](RefreshSnapshot snapshot) {
    if (snapshot.pairedDevices) {
      assign(pairedDevices_, std::move(*snapshot.pairedDevices), ControllerField::pairedDevices);
    }
    if (snapshot.connectedDeviceIds) {
      assign(connectedDeviceIds_, std::move(*snapshot.connectedDeviceIds), ControllerField::connectedDeviceIds);
    }
    if (snapshot.openWidgets) reconcileOpenWidgets(*snapshot.openWidgets);
    assign(widgets_, std::move(snapshot.catalogue.widgets), ControllerField::widgets);
    assign(activeWidgetId_, std::move(snapshot.catalogue.activeWidgetId), ControllerField::activeWidgetId);
    refreshActionStatus(widgets_, [done] {
      if (done) done();
    });
  });
}

void HubController::openWidget(const std::string& widgetId) {
  auto shown = openWidgetsByDevice_;
  for (const auto& device : connectedDeviceIds_) {
    optimisticOpen_[device] = widgetId;
    optimisticGrace_[device] = optimisticPasses;
    shown[device] = widgetId;
  }
  applyOpenWidgets(std::move(shown));
  inBackground([store = store_, server = server_, widgetId]() mutable {
    store->setActive(widgetId);
    if (server) server->publishOpenWidget(widgetId, std::nullopt);
    return true;
  }, [this](bool) { refresh(); });
}

void HubController::openWidget(const std::string& widgetId, const std::string& deviceId) {
  // The device need not be connected: the optimistic entry then runs out.
  optimisticOpen_[deviceId] = widgetId;
  optimisticGrace_[deviceId] = optimisticPasses;
  auto shown = openWidgetsByDevice_;
  shown[deviceId] = widgetId;
  applyOpenWidgets(std::move(shown));
  inBackground([store = store_, server = server_, widgetId, deviceId]() mutable {
    store->setActive(widgetId, deviceId);
    if (server) server->publishOpenWidget(widgetId, deviceId);
    return true;
  }, [this](bool) { refresh(); });
}

void HubController::reconcileOpenWidgets(const std::map<std::string, std::string>& reported) {
  auto merged = reported;
  const auto pending = optimisticOpen_;
  for (const auto& [device, widget] : pending) {
    auto report = reported.find(device);
    if (report != reported.end() && report->second == widget) {
      optimisticOpen_.erase(device);
      optimisticGrace_.erase(device);
    } else if (auto grace = optimisticGrace_.find(device); grace != optimisticGrace_.end() && grace->second > 0) {
      grace->second -= 1;
      merged[device] = widget;
    } else {
      optimisticOpen_.erase(device);
      optimisticGrace_.erase(device);
    }
  }
  applyOpenWidgets(std::move(merged));
}

void HubController::applyOpenWidgets(std::map<std::string, std::string> shown) {
  if (shown == openWidgetsByDevice_) return;
  openWidgetsAnimated_ = deviceIds(shown) != deviceIds(openWidgetsByDevice_);
  openWidgetsByDevice_ = std::move(shown);
  announce(ControllerField::openWidgetsByDevice);
}

}  // namespace dovel
