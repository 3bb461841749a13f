/*
 * Splits command-line arguments into positionals, options with values and bare flags. store
 * records an option and notes any key given more than once, and the last value wins.
 */
#include "dovel-cli/ArgumentParser.hpp"

namespace dovel {
namespace {

void store(ParsedArgs& parsed, std::string key, std::string value) {
  if (parsed.options.contains(key)) parsed.repeated.insert(key);
  parsed.options.insert_or_assign(std::move(key), std::move(value));
}

}  // namespace

ParsedArgs parseArgs(const std::vector<std::string>& arguments, const std::set<std::string>& valueKeys) {
  ParsedArgs parsed;
  std::size_t index = 0;
  while (index < arguments.size()) {
    const std::string& argument = arguments[index];
    if (argument == "--") {
      parsed.positional.insert(parsed.positional.end(), arguments.begin() + index + 1, arguments.end());
      break;
    }
    if (!argument.starts_with("--")) {
      parsed.positional.push_back(argument);
      index += 1;
      continue;
    }
    std::string body = argument.substr(2);
    if (auto equals = body.find('='); equals != std::string::npos) {
      store(parsed, body.substr(0, equals), body.substr(equals + 1));
      index += 1;
    } else if (valueKeys.contains(body) && index + 1 < arguments.size() && !arguments[index + 1].starts_with("--")) {
      store(parsed, body, arguments[index + 1]);
      index += 2;
    } else {
      parsed.flags.insert(body);
      index += 1;
    }
  }
  return parsed;
}

}  // namespace dovel
