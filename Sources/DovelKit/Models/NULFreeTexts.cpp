/*
 * Names the first NUL-holding member of an action: its id before its capability.
 */
#include "DovelKit/Models/NULFreeTexts.hpp"

namespace dovel {

std::optional<std::string> memberHoldingNUL(std::string_view actionId, const WidgetCapability& capability) {
  if (holdsNUL(actionId)) return "actionId";
  return nul_free::within(capability, "capability");
}

}  // namespace dovel
