// What the application reads and sends over the devices' control channels.
#include "DovelServer/Hub/DovelHubServer.hpp"

#include "DovelServer/Channels/ControlBroadcaster.hpp"

namespace dovel {

// Returns by value the set the control broadcaster reports of devices whose control channels it
// holds.
std::set<std::string> DovelHubServer::connectedControlDeviceIds() const {
  return services_.controlBroadcaster->connectedDeviceIds();
}

std::map<std::string, std::string> DovelHubServer::currentOpenWidgets() const {
  return services_.controlBroadcaster->currentOpenWidgets();
}

void DovelHubServer::publishAppearance(bool dark) { services_.controlBroadcaster->setAppearance(dark); }

// Sends only to the device named by toDevice rather than broadcasting to all.
void DovelHubServer::publishBirdColor(std::int64_t index, std::string_view toDevice) {
  services_.controlBroadcaster->send(control::BirdColor{index}, toDevice);
}

void DovelHubServer::publishHotkeyHints(bool on) { services_.controlBroadcaster->broadcast(control::HotkeyHints{on}); }

void DovelHubServer::publishShowLauncher() { services_.controlBroadcaster->broadcast(control::ShowLauncher{}); }

// With toDevice absent, every connected device gets the message through broadcast; with it
// present, only that device does.
void DovelHubServer::publishOpenWidget(std::string_view widgetId, std::optional<std::string> toDevice) {
  control::OpenWidget message{std::string(widgetId)};
  if (toDevice) {
    services_.controlBroadcaster->send(message, *toDevice);
  } else {
    services_.controlBroadcaster->broadcast(message);
  }
}

// Broadcasts the Disconnect naming deviceId to every device rather than sending it to that device
// alone.
void DovelHubServer::publishDisconnect(std::string_view deviceId) {
  services_.controlBroadcaster->broadcast(control::Disconnect{std::string(deviceId)});
}

// Reaches every connected device, with no way to name one.
void DovelHubServer::publishOffline() { services_.controlBroadcaster->broadcast(control::Offline{}); }

void DovelHubServer::publishMacReady(bool ready) { services_.controlBroadcaster->setMacReady(ready); }

}  // namespace dovel
