// What the application reads and sends over the devices' control channels.
#include "DovelServer/Hub/DovelHubServer.hpp"

namespace dovel {

std::set<std::string> DovelHubServer::connectedControlDeviceIds() const {
  return broadcaster->connectedDeviceIds();
}

std::map<std::string, std::string> DovelHubServer::currentOpenWidgets() const {
  return broadcaster->currentOpenWidgets();
}

void DovelHubServer::publishAppearance(bool dark) { broadcaster->setAppearance(dark); }

void DovelHubServer::publishBirdColor(std::int64_t index, std::string_view toDevice) {
  broadcaster->send(control::BirdColor{index}, toDevice);
}

void DovelHubServer::publishHotkeyHints(bool on) { broadcaster->broadcast(control::HotkeyHints{on}); }

void DovelHubServer::publishShowLauncher() { broadcaster->broadcast(control::ShowLauncher{}); }

void DovelHubServer::publishOpenWidget(std::string_view widgetId, std::optional<std::string> toDevice) {
  control::OpenWidget message{std::string(widgetId)};
  if (toDevice) {
    broadcaster->send(message, *toDevice);
  } else {
    broadcaster->broadcast(message);
  }
}

void DovelHubServer::publishDisconnect(std::string_view deviceId) {
  broadcaster->broadcast(control::Disconnect{std::string(deviceId)});
}

void DovelHubServer::publishOffline() { broadcaster->broadcast(control::Offline{}); }

void DovelHubServer::publishMacReady(bool ready) { broadcaster->setMacReady(ready); }

}  // namespace dovel
