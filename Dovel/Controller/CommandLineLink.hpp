#pragma once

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

// The link named `dovel` to the command-line tool.
class CommandLineLink {
 public:
  virtual ~CommandLineLink() = default;
  // Reads the file system: called on the controller's background thread by
  // the configuration-status loop, one call at a time.
  virtual CommandLineLinkStatus status() = 0;
};

// Reports the controller's initial state: not installed, no folder, on the path.
class SilentCommandLineLink final : public CommandLineLink {
 public:
  CommandLineLinkStatus status() override { return {}; }
};

}  // namespace dovel
