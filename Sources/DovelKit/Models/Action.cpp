#include "DovelKit/Models/Action.hpp"

namespace dovel {

ActionDefinition ActionSpec::definition() const {
  return {actionId, capability, description, argKeys, requiresConfirmation};
}

ActionDefinition RegisterActionArgs::definition() const {
  return {actionId, capability, description, argKeys, requiresConfirmation};
}

}  // namespace dovel
