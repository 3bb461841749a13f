#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dovel {

// What `dovel help <command>` and `dovel <command> --help` print: under
// USAGE the command's lines of the usage text (`word`'s; "db" gives all three
// db lines) and the line on "--", then what each placeholder of its lines
// ("<id|name>") and each of `options` (keys, "record") means. No final line
// feed.
std::string commandHelp(std::string_view word, const std::vector<std::string_view>& options);

}  // namespace dovel
