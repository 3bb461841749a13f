#pragma once

#include <functional>

#include "Dovel/Core/HubController.hpp"
#include "Dovel/Core/Observable.hpp"

namespace dovel {

// Starting with the user's session ("Keep server running in background"),
// and the onboarding's check that the local network may be used. Used on
// the controller's thread.
class LoginService {
 public:
  // `core` is not owned and must outlive this.
  explicit LoginService(HubController& core);
  LoginService(const LoginService&) = delete;
  LoginService& operator=(const LoginService&) = delete;

  // The setting serverAlwaysOn: stay registered as a login item.
  [[nodiscard]] const Observable<bool>& serverAlwaysOn() const { return serverAlwaysOn_; }
  // Stores and announces the setting, then brings the login item in line
  // (on switches it on even after the user switched it off elsewhere); the
  // hub keeps running either way.
  void setServerAlwaysOn(bool on);
  // Brings the login item in line with the setting; when the user switched
  // the login item off outside the application, stores and announces the
  // setting off instead, so that choice stands and the toggle shows it.
  void applyLaunchAtLogin();
  // Asks whether the local network may be used; `answer` runs on the
  // controller's thread, unless the controller is gone by then.
  void requestLocalNetworkAuthorization(std::function<void(bool granted)> answer);

 private:
  HubController& core_;  // not owned; outlives this
  Observable<bool> serverAlwaysOn_;
};

}  // namespace dovel
