#pragma once

#include <optional>
#include <string>

#include "DovelKit/JSON/RecordCoding.hpp"
#include "DovelKit/Protocol/HubLimits.hpp"
#include "dovel-cli/Console.hpp"
#include "dovel-cli/ShellWord.hpp"

namespace dovel {

// Why a publish or update of the HTML file at `path` cannot be sent: HTML
// within the hub's cap for a file can still make a request over its cap for
// a body, since every quote, backslash and control character doubles or
// more once escaped as JSON text. Nothing when `args` fit.
template <class Args>
std::optional<CLIError> escapedTooLarge(const std::string& path, const Args& args) {
  auto encoded = encodeJSON(args);
  // A value with no JSON form fails in the client with its own reason.
  if (!encoded || encoded->size() <= HubLimits::maxBodyBytes) return std::nullopt;
  return CLIError{"escaping made the request too large: the HTML of " + shellWord(path) + " takes " +
                  std::to_string(encoded->size()) + " bytes in the request once its quotes, backslashes and " +
                  "control characters are escaped, and the hub accepts at most " +
                  std::to_string(HubLimits::maxBodyBytes)};
}

}  // namespace dovel
