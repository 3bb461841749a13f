#pragma once

namespace dovel {

// Whether the application starts with the user's session. Called on the
// controller's thread each time the main window is shown; failures are the
// implementation's to log.
class LoginItem {
 public:
  virtual ~LoginItem() = default;
  // Registers the application to start at login, or removes that.
  virtual void setLaunchAtLogin(bool enabled) = 0;
};

// Changes nothing.
class SilentLoginItem final : public LoginItem {
 public:
  void setLaunchAtLogin(bool) override {}
};

}  // namespace dovel
