#pragma once

#include <string>
#include <string_view>

namespace dovel {

// The starter widget document written by `dovel new` for a widget named
// `name`: one large value with a label under it, fed by pushed data,
// chirping its tile when tapped. The name is escaped for HTML as the title
// and label, and shell-quoted in the comment that shows how to push data;
// `slug` (letters, digits and hyphens) names the pulse's source. The text
// ends without a line feed.
std::string starterTemplate(std::string_view name, std::string_view slug);

}  // namespace dovel
