#pragma once

#include "DovelServer/Http/Router.hpp"
#include "DovelServer/Routes/HubServices.hpp"
#include "DovelServer/Routes/RouteSupport.hpp"

namespace dovel {

// The record-collection routes (insert, query, replace, delete one, clear).
// The device listener lets a device session or the write token in, the
// administration listener the write token only.
void addStoreRoutes(Router& router, const HubServices& services, HubListener listener);

}  // namespace dovel
