#pragma once

#include <cstddef>

#include "DovelKit/Protocol/HubLimits.hpp"
#include "DovelServer/Http/Router.hpp"
#include "DovelServer/Routes/HubServices.hpp"
#include "DovelServer/Routes/RouteSupport.hpp"

namespace dovel {

// The largest widget document and PNG icon (decoded) a publish, update or
// icon change may carry; larger ones get 413. Clients refuse larger ones too.
inline constexpr std::size_t maxHTMLBytes = HubLimits::maxHTMLBytes;
inline constexpr std::size_t maxIconPNGBytes = HubLimits::maxIconPNGBytes;

// Every route of the administration listener, record-store routes included,
// each behind the write token.
void addAdminRoutes(Router& router, const HubServices& services);

// Data pushed for a widget, behind the write token; both listeners serve it.
// The administration listener answers 404 for an id without a widget.
void addDataPushRoute(Router& router, const HubServices& services, HubListener listener);

}  // namespace dovel
