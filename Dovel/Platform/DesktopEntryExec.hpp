#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dovel {

// The value of a desktop entry's "Exec" key that runs `arguments` as they
// are: each argument in double quotes with '"', '`', '$' and '\' escaped,
// '%' doubled, and then the value's own escapes for '\' and line breaks.
std::string desktopEntryExec(const std::vector<std::string>& arguments);

}  // namespace dovel
