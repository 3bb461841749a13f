#pragma once

#include <string_view>

#include "DovelServer/Catalogue/StoreChange.hpp"

namespace dovel {

// True when the change was done. Any other outcome is logged with `what`
// ("consent to WIDGET"), except notFound: a widget or device gone in between
// leaves nothing to change. The hub's state then holds what its file holds,
// and the next refresh shows that.
bool changeApplied(StoreChange change, std::string_view what);

}  // namespace dovel
