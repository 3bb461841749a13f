/*
 * Keeps the chosen style, saves it to settings, applies it through the platform's appearance
 * source and tells each device whether the result looks dark; followDesktop repeats that telling
 * on each desktop change.
 */
#include "Dovel/Appearance/AppearanceService.hpp"

namespace dovel {

AppearanceService::AppearanceService(HubController& core)
    : core_(core), appearanceStyle_(core.settings().appearance()) {}

void AppearanceService::setAppearanceStyle(AppearanceStyle style) {
  appearanceStyle_.set(style);
  core_.settings().setAppearance(style);
  apply();
}

void AppearanceService::apply() {
  core_.platform().appearance->apply(appearanceStyle_.value());
  pushAppearance();
}

void AppearanceService::pushAppearance() {
  const bool dark = core_.platform().appearance->looksDark();
  looksDark_.assign(dark);
  core_.tellDevices([dark](DovelHubServer& server) { server.publishAppearance(dark); });
}

void AppearanceService::followDesktop() {
  core_.platform().appearance->watch([this, alive = core_.lifetime()] {
    // Skips the push once the controller's lifetime token has expired.
    if (alive.lock()) pushAppearance();
  });
}

}  // namespace dovel
