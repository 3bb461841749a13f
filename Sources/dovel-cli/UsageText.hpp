#pragma once

#include <string>
#include <string_view>

namespace dovel {

// The command table printed by `dovel help` (no final line feed). The token
// file line names `tokenFile` as given.
std::string usageText(std::string_view tokenFile);

// How the usage line on "--" begins; every command's own usage shows it too.
inline constexpr std::string_view kEndOfOptionsLine = "  dovel <command> … --";

}  // namespace dovel
