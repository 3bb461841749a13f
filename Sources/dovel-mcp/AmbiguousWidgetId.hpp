#pragma once

#include <optional>
#include <string_view>

#include "DovelKit/Net/DovelClientError.hpp"
#include "dovel-mcp/Tool.hpp"

namespace dovel {

// The refusal of an id argument that is one widget's id and reads as
// another's name (nameAsRead), as a store kept from before the hub refused
// names shaped as ids may hold: an agent that put a name where the id
// belongs would act on the wrong widget, so the call acts on neither and
// says which they are. Asks the hub for the catalogue only for an argument
// shaped as an id (readsAsWidgetId).
std::optional<ToolError> ambiguousWidgetIdRefusal(const DovelClient& hub, std::string_view widgetId);

// What a publish refused for a name another widget holds (`taken`) says:
// the update_widget call that changes that widget's code, or, when its id
// is another's name too, what makes its id reach it.
ToolError nameTakenRefusal(const DovelClient& hub, const DovelClientError& taken);

}  // namespace dovel
