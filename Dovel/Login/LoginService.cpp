#include "Dovel/Login/LoginService.hpp"

namespace dovel {

LoginService::LoginService(HubController& core) : core_(core), serverAlwaysOn_(core.settings().serverAlwaysOn()) {}

void LoginService::setServerAlwaysOn(bool on) {
  core_.settings().setServerAlwaysOn(on);
  core_.settings().sync();
  serverAlwaysOn_.set(on);
  applyLaunchAtLogin();
}

void LoginService::applyLaunchAtLogin() {
  core_.platform().loginItem->setLaunchAtLogin(core_.settings().serverAlwaysOn());
}

void LoginService::requestLocalNetworkAuthorization(std::function<void(bool granted)> answer) {
  core_.platform().networkProbe->requestAuthorization(
      [alive = core_.lifetime(), answer = std::move(answer)](bool granted) {
        if (alive.lock() && answer) answer(granted);
      });
}

}  // namespace dovel
