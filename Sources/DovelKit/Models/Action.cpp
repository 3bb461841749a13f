/*
 * Copies a registration body's action fields into a stored definition, leaving widgetId behind.
 */
#include "DovelKit/Models/Action.hpp"

namespace dovel {

ActionDefinition RegisterActionArgs::definition() const {
  return {actionId, capability, description, argKeys, requiresConfirmation};
}

}  // namespace dovel
