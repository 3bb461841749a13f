#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Dovel/Core/HubController.hpp"
#include "Dovel/Core/Observable.hpp"
#include "Dovel/Devices/BirdChirp.hpp"
#include "DovelKit/Models/Pairing.hpp"

namespace dovel {

// Which widget each connected device shows. `animated` tells whether the
// last change added or removed a device, so that the views animate it.
struct OpenWidgets {
  std::map<std::string, std::string> byDevice;  // device id to widget id
  bool animated = false;

  bool operator==(const OpenWidgets&) const = default;
};

// The paired devices: who is connected, which widget each shows, and the
// user's changes to them (forget, rename, tint, open a widget there).
// Used on the controller's thread, but handlePulse.
class DeviceService {
 public:
  using Done = HubController::Done;
  using ChirpHandler = std::function<void(const BirdChirp&)>;

  // `core` is not owned and must outlive this.
  explicit DeviceService(HubController& core);
  DeviceService(const DeviceService&) = delete;
  DeviceService& operator=(const DeviceService&) = delete;

  [[nodiscard]] const Observable<std::vector<PairingRecord>>& pairedDevices() const { return pairedDevices_; }
  [[nodiscard]] const Observable<std::set<std::string>>& connectedDeviceIds() const { return connectedDeviceIds_; }
  [[nodiscard]] const Observable<OpenWidgets>& openWidgets() const { return openWidgets_; }

  // The device tiles' channel: one call per pulse, nothing kept or replayed.
  void setChirpHandler(ChirpHandler handler) { chirpHandler_ = std::move(handler); }
  // The hub's pulse callback; callable from any thread. A chirp goes to the
  // tiles in every case, with `ring` only for a JSON object whose "ring" is
  // the boolean true.
  void handlePulse(const std::string& deviceId, const JSONValue& data);

  // The tint index (0 to 5) of each paired device showing the widget, in
  // pairing order: its chosen tint, else its position.
  [[nodiscard]] std::vector<std::int64_t> devicesShowing(const std::string& widgetId) const;
  // Tells every device that this one is gone, forgets its pairing and its
  // own active widget, then refreshes.
  void forgetDevice(const std::string& deviceId, Done done = {});
  // The same for every paired device.
  void forgetAllDevices(Done done = {});
  // Renames the device to the trimmed name, then refreshes; a blank name does nothing.
  void renameDevice(const std::string& deviceId, const std::string& name, Done done = {});
  // Stores the tint and tells that device alone, logs either outcome (an
  // unknown device too), then refreshes; an index outside 0 to 5 does nothing.
  void setBirdColor(const std::string& deviceId, std::int64_t index, Done done = {});

  // Shows a widget on every connected device at once, then makes it the
  // active widget and tells the devices.
  void openWidget(const std::string& widgetId);
  // Shows a widget on one device at once, then makes it that device's
  // active widget and tells that device.
  void openWidget(const std::string& widgetId, const std::string& deviceId);

  // The refresh step: the devices, the connected ones and what they show,
  // keeping unconfirmed opens for three passes.
  void applyRefresh(RefreshSnapshot& snapshot);
  // After the hub stops: nobody is connected.
  void forgetConnections();

 private:
  void showOptimistically(const std::string& widgetId, const std::string& deviceId,
                          std::map<std::string, std::string>& shown);
  // Forgets the unconfirmed opens of a widget whose opening was not saved.
  void dropOptimistic(const std::string& widgetId);
  void reconcileOpenWidgets(const std::map<std::string, std::string>& reported);
  void applyOpenWidgets(std::map<std::string, std::string> shown);

  HubController& core_;  // not owned; outlives this
  ChirpHandler chirpHandler_;
  Observable<std::vector<PairingRecord>> pairedDevices_;
  Observable<std::set<std::string>> connectedDeviceIds_;
  Observable<OpenWidgets> openWidgets_;
  // Widgets opened here that the devices have not yet reported, by device,
  // with the passes each may still wait.
  std::map<std::string, std::string> optimisticOpen_;
  std::map<std::string, std::int64_t> optimisticGrace_;
};

}  // namespace dovel
