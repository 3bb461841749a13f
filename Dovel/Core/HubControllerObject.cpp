#include "Dovel/Core/HubControllerObject.hpp"

namespace dovel {

HubControllerObject::HubControllerObject(HubController& core, QObject* parent) : QObject(parent), core_(core) {}

void HubControllerObject::setOnline(const bool& online) { core_.setOnline(online); }

}  // namespace dovel
