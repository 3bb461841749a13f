// Paired devices: forget, rename, tint, and who shows which widget.
#include "Dovel/Devices/DeviceService.hpp"

#include <QString>

#include "Dovel/Core/AppLog.hpp"
#include "Dovel/Core/ChangeOutcome.hpp"
#include "Dovel/Devices/DeviceTint.hpp"
#include "DovelKit/Theme/DovelPalette.hpp"
#include "DovelServer/Catalogue/HubStore.hpp"
#include "DovelServer/Pairing/PairingService.hpp"

namespace dovel {

namespace {

// The number of palette tints. setBirdColor accepts only indices from 0 to this minus one.
constexpr auto tintCount = static_cast<std::int64_t>(DovelPalette::birds.size());

// Passes during which a widget opened here wins over what its device reports.
constexpr std::int64_t optimisticPasses = 3;

// Spaces and line breaks of any script go from both ends.
std::string trimmed(const std::string& name) { return QString::fromStdString(name).trimmed().toStdString(); }

// Only the keys matter here: applyOpenWidgets compares these sets to decide whether a change
// animates.
std::set<std::string> deviceIds(const std::map<std::string, std::string>& shown) {
  std::set<std::string> ids;
  for (const auto& [device, widget] : shown) ids.insert(device);
  return ids;
}

}  // namespace

DeviceService::DeviceService(HubController& core) : core_(core) {}

// Data that is not an object, or a missing or non-boolean "ring", gives ring false. The chirp is
// still delivered in that case.
void DeviceService::handlePulse(const std::string& deviceId, const JSONValue& data) {
  bool ring = false;
  if (const auto* object = data.ifObject()) {
    if (auto member = object->find("ring"); member != object->end()) {
      const bool* flag = member->second.ifBool();
      ring = flag && *flag;
    }
  }
  // Delivery moves to the controller's thread. The chirp is dropped if alive no longer locks when
  // it runs, or if no handler is set by then.
  core_.runtime().post([this, alive = core_.lifetime(), chirp = BirdChirp{deviceId, ring}] {
    if (alive.lock() && chirpHandler_) chirpHandler_(chirp);
  });
}

// The loop walks the paired list so that position is the device's pairing position, which is the
// fallback tint. A device that shows the widget but is not paired adds nothing.
std::vector<std::int64_t> DeviceService::devicesShowing(const std::string& widgetId) const {
  std::vector<std::int64_t> tints;
  const auto& devices = pairedDevices_.value();
  const auto& shownBy = openWidgets_.value().byDevice;
  for (std::size_t position = 0; position < devices.size(); ++position) {
    const auto& device = devices[position];
    auto shown = shownBy.find(device.deviceId);
    if (shown == shownBy.end() || shown->second != widgetId) continue;
    tints.push_back(deviceTintIndex(device, position));
  }
  return tints;
}

void DeviceService::forgetDevice(const std::string& deviceId, Done done) {
  // The other devices hear of it before the pairing goes, the forgotten one too while its channel is open.
  core_.inBackground(
      [server = core_.parts().server, pairing = core_.parts().pairing, store = core_.parts().store,
       deviceId]() mutable {
        // The disconnect is published first, so the other devices hear of it while the device's
        // session still stands.
        if (server) server->publishDisconnect(deviceId);
        // Unsaved, the device stays paired and keeps its channel.
        if (pairing && !changeApplied(pairing->revoke(deviceId), "forgetting device " + deviceId)) return false;
        // Its channel was opened with the session just revoked: end it.
        if (server) server->controlBroadcaster().closeChannels(deviceId);
        // The result only stops the chain early. The completion ignores it and refreshes either
        // way.
        return changeApplied(store->forgetDevice(deviceId), "forgetting the widget of device " + deviceId);
      },
      [this, done](bool) { core_.refresh(done); });
}

// Without pairing, forgotten stays empty, so nothing is published or closed. A failed bulk forget
// is logged and stops everything. A failing store forget for one device is logged and the loop
// goes on.
void DeviceService::forgetAllDevices(Done done) {
  core_.inBackground(
      [server = core_.parts().server, pairing = core_.parts().pairing, store = core_.parts().store]() mutable {
        std::vector<std::string> forgotten;
        if (pairing) {
          auto removed = pairing->forgetAllDevices();
          if (!removed) {
            changeApplied(removed.error(), "forgetting every device");
            return false;
          }
          forgotten = std::move(*removed);
        }
        // Every disconnect goes out before any channel is closed, so each device still hears about
        // every other.
        for (const auto& deviceId : forgotten) {
          if (server) server->publishDisconnect(deviceId);
          changeApplied(store->forgetDevice(deviceId), "forgetting the widget of device " + deviceId);
        }
        // Only once every device has heard of every other.
        for (const auto& deviceId : forgotten) {
          if (server) server->controlBroadcaster().closeChannels(deviceId);
        }
        return true;
      },
      [this, done](bool) { core_.refresh(done); });
}

void DeviceService::renameDevice(const std::string& deviceId, const std::string& name, Done done) {
  // A blank name calls done right away and skips the refresh.
  auto newName = trimmed(name);
  if (newName.empty()) {
    if (done) done();
    return;
  }
  core_.inBackground(
      [pairing = core_.parts().pairing, deviceId, newName = std::move(newName)] {
        // With no pairing part, this counts as success and nothing is renamed.
        return !pairing || changeApplied(pairing->rename(deviceId, newName), "renaming device " + deviceId);
      },
      [this, done](bool) { core_.refresh(done); });
}

void DeviceService::setBirdColor(const std::string& deviceId, std::int64_t index, Done done) {
  // For example, with six tints an index of 6 or -1 stops here, and done runs without a refresh.
  if (index < 0 || index >= tintCount) {
    if (done) done();
    return;
  }
  core_.inBackground(
      [server = core_.parts().server, pairing = core_.parts().pairing, deviceId, index]() mutable {
        // The tint's name is used only in the log lines.
        const auto name = std::string(DovelPalette::birdNames[static_cast<std::size_t>(index)]);
        if (pairing) {
          // Logged even when the device is gone: the user chose a tint and
          // sees none, so the log tells why.
          const auto change = pairing->setBirdIndex(deviceId, index);
          if (!change) {
            appLog().error("tinting device " + deviceId + " " + name +
                           " failed: " + std::string(to_string(*change.failure())));
            return false;
          }
        }
        // The tint is published even when there is no pairing part to store it.
        if (server) server->publishBirdColor(index, deviceId);
        appLog().info("tinted device " + deviceId + " " + name);
        return true;
      },
      [this, done](bool) { core_.refresh(done); });
}

// --- Open widgets

void DeviceService::showOptimistically(const std::string& widgetId, const std::string& deviceId,
                                       std::map<std::string, std::string>& shown) {
  // Both maps are set together. The grace of 3 is counted down by reconcileOpenWidgets on each
  // refresh.
  optimisticOpen_[deviceId] = widgetId;
  optimisticGrace_[deviceId] = optimisticPasses;
  shown[deviceId] = widgetId;
}

// Shows the widget at once on a copy of the current map. If saving fails, the optimistic entries
// are dropped, and the refresh then shows what the devices report.
void DeviceService::openWidget(const std::string& widgetId) {
  auto shown = openWidgets_.value().byDevice;
  for (const auto& device : connectedDeviceIds_.value()) showOptimistically(widgetId, device, shown);
  applyOpenWidgets(std::move(shown));
  core_.inBackground(
      [store = core_.parts().store, server = core_.parts().server, widgetId]() mutable {
        if (!changeApplied(store->setActive(widgetId), "opening widget " + widgetId)) return false;
        if (server) server->publishOpenWidget(widgetId, std::nullopt);
        return true;
      },
      [this, widgetId](bool opened) {
        if (!opened) dropOptimistic(widgetId);
        core_.refresh();
      });
}

void DeviceService::openWidget(const std::string& widgetId, const std::string& deviceId) {
  // The device need not be connected: the optimistic entry then runs out.
  auto shown = openWidgets_.value().byDevice;
  showOptimistically(widgetId, deviceId, shown);
  applyOpenWidgets(std::move(shown));
  core_.inBackground(
      [store = core_.parts().store, server = core_.parts().server, widgetId, deviceId]() mutable {
        if (!changeApplied(store->setActive(widgetId, deviceId), "opening widget " + widgetId)) return false;
        if (server) server->publishOpenWidget(widgetId, deviceId);
        return true;
      },
      [this, widgetId](bool opened) {
        if (!opened) dropOptimistic(widgetId);
        core_.refresh();
      });
}

// The refresh then shows what the devices report.
void DeviceService::dropOptimistic(const std::string& widgetId) {
  // The iterator is advanced by erase's return value, so erasing while walking the map stays
  // valid.
  for (auto entry = optimisticOpen_.begin(); entry != optimisticOpen_.end();) {
    if (entry->second != widgetId) {
      ++entry;
      continue;
    }
    optimisticGrace_.erase(entry->first);
    entry = optimisticOpen_.erase(entry);
  }
}

// Only the parts present in the snapshot are replaced. Open widgets are merged with pending
// optimistic opens rather than assigned.
void DeviceService::applyRefresh(RefreshSnapshot& snapshot) {
  if (snapshot.pairedDevices) pairedDevices_.assign(std::move(*snapshot.pairedDevices));
  if (snapshot.connectedDeviceIds) connectedDeviceIds_.assign(std::move(*snapshot.connectedDeviceIds));
  if (snapshot.openWidgets) reconcileOpenWidgets(*snapshot.openWidgets);
}

void DeviceService::forgetConnections() {
  connectedDeviceIds_.assign({});
  // Set only when something was shown, and animated because devices disappear.
  if (!openWidgets_.value().byDevice.empty()) openWidgets_.set({.byDevice = {}, .animated = true});
}

// Example: an open with grace 3 that is never reported is overlaid on passes 1 to 3 (grace 2, 1,
// 0) and erased on pass 4, which shows the report. A matching report ends it at once.
void DeviceService::reconcileOpenWidgets(const std::map<std::string, std::string>& reported) {
  auto merged = reported;
  // A copy, because entries of optimisticOpen_ are erased inside the loop.
  const auto pending = optimisticOpen_;
  for (const auto& [device, widget] : pending) {
    auto report = reported.find(device);
    if (report != reported.end() && report->second == widget) {
      optimisticOpen_.erase(device);
      optimisticGrace_.erase(device);
    } else if (auto grace = optimisticGrace_.find(device); grace != optimisticGrace_.end() && grace->second > 0) {
      grace->second -= 1;
      // The local open overrides whatever widget the device reports for itself.
      merged[device] = widget;
    } else {
      optimisticOpen_.erase(device);
      optimisticGrace_.erase(device);
    }
  }
  applyOpenWidgets(std::move(merged));
}

void DeviceService::applyOpenWidgets(std::map<std::string, std::string> shown) {
  const auto& current = openWidgets_.value().byDevice;
  // An unchanged map sets nothing, so observers are not notified.
  if (shown == current) return;
  // Switching the widget on the same devices does not animate. Adding or removing a device does.
  const bool animated = deviceIds(shown) != deviceIds(current);
  openWidgets_.set({.byDevice = std::move(shown), .animated = animated});
}

}  // namespace dovel
