#pragma once

#include <string>
#include <string_view>

namespace dovel {

// The command table printed by `dovel help` (no final line feed). The token
// file line names `tokenFile` as given.
std::string usageText(std::string_view tokenFile);

}  // namespace dovel
