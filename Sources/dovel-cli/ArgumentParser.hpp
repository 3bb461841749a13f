#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace dovel {

// The arguments after the command word, split into positional arguments,
// options with values and bare flags. A name may stand in both `options`
// and `flags` ("--name=a --name"). An option given a value more than once
// keeps the last and is named in `repeated`.
struct ParsedArgs {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;
  std::set<std::string> flags;
  std::set<std::string> repeated;
};

// Splits `arguments`: "--key=value" is an option; "--key" followed by another
// argument that does not start with "--" is an option when key is one of
// `valueKeys` (the next argument is its value); any other "--key" is a flag
// (a value key among the flags has lost its value); everything not starting
// with "--" is positional. A lone "--" ends the options: every argument
// after it is positional, so a name or file may start with "-". Never fails.
ParsedArgs parseArgs(const std::vector<std::string>& arguments, const std::set<std::string>& valueKeys);

}  // namespace dovel
