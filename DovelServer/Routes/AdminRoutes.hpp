#pragma once

#include <cstddef>

#include "DovelServer/Hub/HubServices.hpp"
#include "DovelServer/Kernel/Router.hpp"
#include "DovelServer/Routes/RouteSupport.hpp"

namespace dovel {

// The largest widget document and PNG icon (decoded) a publish, update or
// icon change may carry; larger ones get 413.
inline constexpr std::size_t maxHTMLBytes = 524'288;
inline constexpr std::size_t maxIconPNGBytes = 262'144;

// Every route of the administration listener, record-store routes included,
// each behind the write token.
void addAdminRoutes(Router& router, const HubServices& services);

// Data pushed for a widget, behind the write token; both listeners serve it.
void addDataPushRoute(Router& router, const HubServices& services, HubListener listener);

}  // namespace dovel
