#pragma once

#include <string_view>

namespace dovel {

// Whether an agent's configuration holds a server entry, and whether it is
// current (same command and same DOVEL_TOKEN as the application's).
enum class MCPRegistrationStatus { notInstalled, installed, needsUpdate };

constexpr std::string_view toString(MCPRegistrationStatus status) {
  switch (status) {
    case MCPRegistrationStatus::notInstalled:
      return "notInstalled";
    case MCPRegistrationStatus::installed:
      return "installed";
    case MCPRegistrationStatus::needsUpdate:
      return "needsUpdate";
  }
  return "notInstalled";
}

}  // namespace dovel
