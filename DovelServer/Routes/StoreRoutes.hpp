#pragma once

#include "DovelServer/Http/Router.hpp"
#include "DovelServer/Routes/HubServices.hpp"
#include "DovelServer/Routes/RouteSupport.hpp"

namespace dovel {

// The record-collection routes (insert, query, replace, delete one, clear).
// The device listener lets a device session or the write token in, the
// administration listener the write token only. A widget outside the
// catalogue is 404. Then a collection name that breaks the name rule and a
// record id that is not an integer are 400 on every route, each answer
// naming what it refuses, and a body that is not JSON is 422 saying why.
// An insert or replace is 507 when the disk is nearly full (any change
// when it is full), and a change or read the store could not carry out is
// 500 (logged), never part of the records. A query answer ends at the last
// whole record within WidgetDataStore::maxAnswerBytes, and says so, and
// says whether more records match than it holds.
void addStoreRoutes(Router& router, const HubServices& services, HubListener listener);

}  // namespace dovel
