#pragma once

#include <vector>

#include "DovelKit/Models/Action.hpp"

namespace dovel {

// The actions by actionId in the order a person reads them ("c2" before
// "c10"), as the consent sheet, the gallery's preview and statuses show them.
std::vector<ActionDefinition> sortedByActionId(std::vector<ActionDefinition> actions);

}  // namespace dovel
