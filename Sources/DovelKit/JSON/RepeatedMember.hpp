#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dovel {

// Where the first member given twice in one object of the JSON text `line`
// sits, as its keys from the top joined by "." ("params.arguments.recordId";
// an array element adds "[]"), or nothing when no object repeats a member.
// A parsed document keeps only the last of a repeated member, so this reads
// the text itself. Text that does not parse has no repeat.
std::optional<std::string> repeatedMember(std::string_view line);

}  // namespace dovel
