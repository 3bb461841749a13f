// Paired devices: forget, rename, tint, and who shows which widget.
#include <QString>

#include "Dovel/Controller/HubController.hpp"
#include "Dovel/Models/DeviceTint.hpp"
#include "DovelKit/Theme/DovelPalette.hpp"
#include "DovelServer/Catalogue/HubStore.hpp"
#include "DovelServer/Pairing/PairingService.hpp"

namespace dovel {

namespace {

constexpr auto tintCount = static_cast<std::int64_t>(DovelPalette::birds.size());

// Spaces and line breaks of any script go from both ends.
std::string trimmed(const std::string& name) { return QString::fromStdString(name).trimmed().toStdString(); }

}  // namespace

std::vector<std::int64_t> HubController::devicesShowing(const std::string& widgetId) const {
  std::vector<std::int64_t> tints;
  for (std::size_t position = 0; position < pairedDevices_.size(); ++position) {
    const auto& device = pairedDevices_[position];
    auto shown = openWidgetsByDevice_.find(device.deviceId);
    if (shown == openWidgetsByDevice_.end() || shown->second != widgetId) continue;
    tints.push_back(deviceTintIndex(device, position));
  }
  return tints;
}

void HubController::forgetDevice(const std::string& deviceId, Done done) {
  // The other devices hear of it before the pairing goes, the forgotten one too while its channel is open.
  inBackground([server = server_, pairing = pairing_, store = store_, deviceId]() mutable {
    if (server) server->publishDisconnect(deviceId);
    if (pairing) pairing->revoke(deviceId);
    // Its channel was opened with the session just revoked: end it.
    if (server) server->controlBroadcaster().closeChannels(deviceId);
    store->forgetDevice(deviceId);
    return true;
  }, [this, done](bool) { refresh(done); });
}

void HubController::forgetAllDevices(Done done) {
  inBackground([server = server_, pairing = pairing_, store = store_]() mutable {
    const auto forgotten = pairing ? pairing->forgetAllDevices() : std::vector<std::string>{};
    for (const auto& deviceId : forgotten) {
      if (server) server->publishDisconnect(deviceId);
      store->forgetDevice(deviceId);
    }
    // Only once every device has heard of every other.
    for (const auto& deviceId : forgotten) {
      if (server) server->controlBroadcaster().closeChannels(deviceId);
    }
    return true;
  }, [this, done](bool) { refresh(done); });
}

void HubController::renameDevice(const std::string& deviceId, const std::string& name, Done done) {
  auto newName = trimmed(name);
  if (newName.empty()) {
    if (done) done();
    return;
  }
  inBackground([pairing = pairing_, deviceId, newName = std::move(newName)] {
    if (pairing) pairing->rename(deviceId, newName);
    return true;
  }, [this, done](bool) { refresh(done); });
}

void HubController::setBirdColor(const std::string& deviceId, std::int64_t index, Done done) {
  if (index < 0 || index >= tintCount) {
    if (done) done();
    return;
  }
  inBackground([server = server_, pairing = pairing_, deviceId, index]() mutable {
    if (pairing) pairing->setBirdIndex(deviceId, index);
    if (server) server->publishBirdColor(index, deviceId);
    return true;
  }, [this, done](bool) { refresh(done); });
}

}  // namespace dovel
