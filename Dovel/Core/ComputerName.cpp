/*
 * Picks a display name for the computer. It tries the PRETTY_HOSTNAME line of a machine-info file
 * first, then the system host name, then a fixed word.
 */
#include "Dovel/Core/ComputerName.hpp"

#include <unistd.h>

#include <fstream>

namespace dovel {

namespace {

// A shell-style value: one pair of surrounding quotes removed, backslash
// escapes undone.
std::string unquoted(std::string value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  std::string plain;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A backslash is dropped and the next character kept as it is, so backslash-quote gives a
    // quote; a lone trailing backslash stays.
    if (value[i] == '\\' && i + 1 < value.size()) ++i;
    plain += value[i];
  }
  return plain;
}

std::string prettyHostName(const std::filesystem::path& machineInfo) {
  std::ifstream file(machineInfo);
  std::string line;
  constexpr std::string_view key = "PRETTY_HOSTNAME=";
  while (std::getline(file, line)) {
    // The first matching line wins. A missing file gives an empty name, which counts as blank.
    if (line.starts_with(key)) return unquoted(line.substr(key.size()));
  }
  return {};
}

bool isBlank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

}  // namespace

std::string computerName(const std::filesystem::path& machineInfo) {
  if (auto pretty = prettyHostName(machineInfo); !isBlank(pretty)) return pretty;
  char host[256] = {};
  // One byte is held back so the name stays terminated even when gethostname truncates it.
  if (::gethostname(host, sizeof host - 1) == 0 && host[0] != '\0') return host;
  return "Computer";
}

}  // namespace dovel
