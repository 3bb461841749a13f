#pragma once

#include "DovelServer/Http/Router.hpp"
#include "DovelServer/Routes/HubServices.hpp"

namespace dovel {

// The device listener's routes that act: actions, pulses, the foreground
// report, and the widget management a device may do (delete, order, tint,
// versions, revert).
void addDeviceActionRoutes(Router& router, const HubServices& services);

}  // namespace dovel
