#pragma once

#include "DovelServer/Http/Router.hpp"
#include "DovelServer/Routes/HubServices.hpp"
#include "DovelServer/Routes/RouteSupport.hpp"

namespace dovel {

// The record-collection routes (insert, query, replace, delete one, clear).
// The device listener lets a device session or the write token in, the
// administration listener the write token only. Names that break the name
// rule are refused first, then widgets outside the catalogue (404). An
// insert or replace is 507 when the disk is nearly full, and a change the
// store could not carry out is 500.
void addStoreRoutes(Router& router, const HubServices& services, HubListener listener);

}  // namespace dovel
