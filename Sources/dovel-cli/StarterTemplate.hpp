#pragma once

#include <string>
#include <string_view>

namespace dovel {

// The starter widget document written by `dovel new`: one large value with
// a label under it, fed by pushed data, chirping its tile when tapped. The
// title and slug are inserted unescaped; the text ends without a line feed.
std::string starterTemplate(std::string_view title, std::string_view slug);

}  // namespace dovel
