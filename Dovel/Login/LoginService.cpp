// The background setting behind the tray's "Keep server running in background".
#include "Dovel/Core/HubController.hpp"

namespace dovel {

bool HubController::serverAlwaysOn() const { return settings_.serverAlwaysOn(); }

void HubController::setServerAlwaysOn(bool on) {
  settings_.setServerAlwaysOn(on);
  settings_.sync();
  announce(ControllerField::serverAlwaysOn);
  applyLaunchAtLogin();
}

}  // namespace dovel
