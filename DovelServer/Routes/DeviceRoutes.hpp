#pragma once

#include "DovelServer/Http/Router.hpp"
#include "DovelServer/Routes/HubServices.hpp"

namespace dovel {

// The device listener's routes for pairing, reading widgets and choosing
// what to show, then its two long-lived ones: the data stream and /control.
void addDeviceRoutes(Router& router, const HubServices& services);

}  // namespace dovel
