#include "dovel-cli/ArgumentParser.hpp"

namespace dovel {

ParsedArgs parseArgs(const std::vector<std::string>& arguments, const std::set<std::string>& valueKeys) {
  ParsedArgs parsed;
  std::size_t index = 0;
  while (index < arguments.size()) {
    const std::string& argument = arguments[index];
    if (!argument.starts_with("--")) {
      parsed.positional.push_back(argument);
      index += 1;
      continue;
    }
    std::string body = argument.substr(2);
    if (auto equals = body.find('='); equals != std::string::npos) {
      parsed.options.insert_or_assign(body.substr(0, equals), body.substr(equals + 1));
      index += 1;
    } else if (valueKeys.contains(body) && index + 1 < arguments.size() && !arguments[index + 1].starts_with("--")) {
      parsed.options.insert_or_assign(body, arguments[index + 1]);
      index += 2;
    } else {
      parsed.flags.insert(body);
      index += 1;
    }
  }
  return parsed;
}

}  // namespace dovel
