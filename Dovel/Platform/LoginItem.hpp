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
  // Whether the user switched the start at login off outside the
  // application (in the desktop's settings): a choice that stands until the
  // user switches it on in the application.
  virtual bool switchedOffElsewhere() = 0;
};

// Changes nothing.
class SilentLoginItem final : public LoginItem {
 public:
  void setLaunchAtLogin(bool) override {}
  bool switchedOffElsewhere() override { return false; }
};

}  // namespace dovel
