#pragma once

#include <optional>
#include <string>

#include "DovelKit/MCP/CLIInstallState.hpp"

namespace dovel {

// Where the `dovel` link stands and whether a shell finds it.
struct CommandLineLinkStatus {
  CLIInstallState state = CLIInstallState::notInstalled;
  std::string folder;  // where the link is or would be made; empty when unknown
  bool onPath = true;  // that folder is on the search path

  bool operator==(const CommandLineLinkStatus&) const = default;
};

// The link named `dovel` to the command-line tool. Both calls read or write
// the file system: the controller makes them on its background thread, one
// call at a time.
class CommandLineLink {
 public:
  virtual ~CommandLineLink() = default;
  virtual CommandLineLinkStatus status() = 0;
  // Makes the link, or removes the links to the tool; what went wrong, in
  // words for the user, when the links are not as asked.
  virtual std::optional<std::string> setInstalled(bool install) = 0;
};

// Reports the controller's initial state: not installed, no folder, on the
// path; changes nothing.
class SilentCommandLineLink final : public CommandLineLink {
 public:
  CommandLineLinkStatus status() override { return {}; }
  std::optional<std::string> setInstalled(bool) override { return std::nullopt; }
};

}  // namespace dovel
