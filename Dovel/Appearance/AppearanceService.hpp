#pragma once

#include "Dovel/Core/HubController.hpp"
#include "Dovel/Core/Observable.hpp"
#include "Dovel/Platform/AppearanceStyle.hpp"

namespace dovel {

// The application's look: the style the user chose, whether that makes it
// dark, and the devices told so. Used on the controller's thread.
class AppearanceService {
 public:
  // `core` is not owned and must outlive this.
  explicit AppearanceService(HubController& core);
  AppearanceService(const AppearanceService&) = delete;
  AppearanceService& operator=(const AppearanceService&) = delete;

  [[nodiscard]] const Observable<AppearanceStyle>& appearanceStyle() const { return appearanceStyle_; }
  // Stores, announces, saves the setting, applies the look and tells the devices.
  void setAppearanceStyle(AppearanceStyle style);
  // Whether the application looks dark, as last told to the devices.
  [[nodiscard]] const Observable<bool>& looksDark() const { return looksDark_; }

  // Applies the stored style, then tells the devices.
  void apply();
  // Tells the devices whether the application looks dark; only looksDark
  // changes without a server.
  void pushAppearance();
  // Tells the devices again each time the desktop's look changes.
  void followDesktop();

 private:
  HubController& core_;  // not owned; outlives this
  Observable<AppearanceStyle> appearanceStyle_;
  Observable<bool> looksDark_{false};
};

}  // namespace dovel
