#pragma once

#include "DovelServer/Http/Router.hpp"
#include "DovelServer/Routes/HubServices.hpp"
#include "DovelServer/Routes/RouteSupport.hpp"

namespace dovel {

// The record-collection routes (insert, query, replace, delete one, clear).
// The device listener lets a device session or the write token in, the
// administration listener the write token only. Then a record id that is
// not an integer is 400, and a body that is not JSON 422. A widget id or
// collection name that breaks the name rule is answered before the
// catalogue is asked: 400 for an insert, 404 for a replace, no records for
// a query and {"deleted":0} for a delete. A widget outside the catalogue is
// 404. An insert or replace is 507 when the disk is nearly full (any change
// when it is full), and a change or read the store could not carry out is
// 500 (logged), never part of the records. A query answer ends at the last
// whole record within WidgetDataStore::maxAnswerBytes, and says so, and
// says whether more records match than it holds.
void addStoreRoutes(Router& router, const HubServices& services, HubListener listener);

}  // namespace dovel
