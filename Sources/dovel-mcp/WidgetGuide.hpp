#pragma once

#include <string>

namespace dovel {

// The widget authoring guide in Markdown, with the theme's dark colour
// tokens filled in. Needs no hub; the same text on every call.
std::string widgetGuide();

}  // namespace dovel
