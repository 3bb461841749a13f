#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dovel {

// Why `value` is not what the option `key` takes ("--limit takes a number of
// records from 1 to 1000 (got '0')"); nothing when it is, or when the option
// takes any text. Checked before a command sends anything, so that a slip
// never runs as if the option had been left out.
std::optional<std::string> badOptionValue(std::string_view key, std::string_view value);

}  // namespace dovel
