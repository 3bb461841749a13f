#include "Dovel/Login/LoginService.hpp"

namespace dovel {

LoginService::LoginService(HubController& core) : core_(core), serverAlwaysOn_(core.settings().serverAlwaysOn()) {}

void LoginService::setServerAlwaysOn(bool on) {
  core_.settings().setServerAlwaysOn(on);
  core_.settings().sync();
  serverAlwaysOn_.set(on);
  // The user's word here overrides one said in the desktop's settings.
  core_.platform().loginItem->setLaunchAtLogin(on);
}

void LoginService::applyLaunchAtLogin() {
  auto& item = *core_.platform().loginItem;
  if (core_.settings().serverAlwaysOn() && item.switchedOffElsewhere()) {
    // The user's latest word on it was said in the desktop's settings.
    core_.settings().setServerAlwaysOn(false);
    core_.settings().sync();
    serverAlwaysOn_.set(false);
    return;
  }
  item.setLaunchAtLogin(core_.settings().serverAlwaysOn());
}

void LoginService::requestLocalNetworkAuthorization(std::function<void(bool granted)> answer) {
  core_.platform().networkProbe->requestAuthorization(
      [alive = core_.lifetime(), answer = std::move(answer)](bool granted) {
        if (alive.lock() && answer) answer(granted);
      });
}

}  // namespace dovel
