#include "Dovel/Platform/DesktopEntryExec.hpp"

namespace dovel {

namespace {

// Quoting of the Exec key: a whole argument in double quotes.
std::string quotedArgument(std::string_view argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  return quoted + "\"";
}

// Escapes of every string value in a desktop entry.
std::string escapedValue(std::string_view value) {
  std::string escaped;
  for (char c : value) {
    switch (c) {
      case '\\':
        escaped += "\\\\";
        break;
      case '\n':
        escaped += "\\n";
        break;
      case '\t':
        escaped += "\\t";
        break;
      case '\r':
        escaped += "\\r";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

}  // namespace

std::string desktopEntryExec(const std::vector<std::string>& arguments) {
  std::string command;
  for (const auto& argument : arguments) {
    if (!command.empty()) command += ' ';
    command += quotedArgument(argument);
  }
  return escapedValue(command);
}

}  // namespace dovel
