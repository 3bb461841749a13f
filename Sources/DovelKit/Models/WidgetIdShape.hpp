#pragma once

#include <string_view>

namespace dovel {

// Whether `text`, read as people read names (nameAsRead: case, width and
// the kinds of dashes aside, spaces at either end and characters that show
// nothing dropped), has the shape of a widget's id: a UUID's 8-4-4-4-12
// hexadecimal digits. No widget may take such a name, or a name pasted from
// a listing would reach the widget whose id it is.
bool readsAsWidgetId(std::string_view text);

}  // namespace dovel
