#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dovel {

// What `dovel help <command>` and `dovel <command> --help` print: under
// USAGE the command's lines of the usage text (`word`'s; "db" gives all three
// db lines) and the line on "--", then each of `arguments` (placeholders as
// the usage writes them, "<id|name>") and of `options` (keys, "record") with
// what it means. No final line feed.
std::string commandHelp(std::string_view word, const std::vector<std::string_view>& arguments,
                        const std::vector<std::string_view>& options);

}  // namespace dovel
