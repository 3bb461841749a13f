#pragma once

#include <string_view>

namespace dovel {

// What stands at the place of the command-line link named "dovel".
enum class CLIInstallState {
  notInstalled,  // nothing of that name
  installed,     // it leads to the tool the application carries
  differs,       // something of that name leads elsewhere
};

constexpr std::string_view toString(CLIInstallState state) {
  switch (state) {
    case CLIInstallState::notInstalled:
      return "notInstalled";
    case CLIInstallState::installed:
      return "installed";
    case CLIInstallState::differs:
      return "differs";
  }
  return "notInstalled";
}

}  // namespace dovel
