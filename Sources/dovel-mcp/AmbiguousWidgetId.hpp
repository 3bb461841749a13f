#pragma once

#include <optional>
#include <string_view>

#include "dovel-mcp/Tool.hpp"

namespace dovel {

// The refusal of an id argument that is one widget's id and reads as
// another's name (nameAsRead), as a store kept from before the hub refused
// names shaped as ids may hold: an agent that put a name where the id
// belongs would act on the wrong widget, so the call acts on neither and
// says which they are. Asks the hub for the catalogue only for an argument
// shaped as an id (readsAsWidgetId).
std::optional<ToolError> ambiguousWidgetIdRefusal(const DovelClient& hub, std::string_view widgetId);

}  // namespace dovel
