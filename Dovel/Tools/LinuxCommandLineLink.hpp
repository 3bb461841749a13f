#pragma once

#include "Dovel/Platform/CommandLineLink.hpp"
#include "Dovel/Platform/SymlinkCommandLineLink.hpp"

namespace dovel {

// The `dovel` command as a symbolic link to the dovel-cli beside the
// application, in /usr/local/bin or ~/.local/bin.
class LinuxCommandLineLink final : public CommandLineLink {
 public:
  explicit LinuxCommandLineLink(CommandLineLinkPlaces places) : link_(std::move(places)) {}

  CommandLineLinkStatus status() override;
  std::optional<std::string> setInstalled(bool install) override;

 private:
  SymlinkCommandLineLink link_;
};

}  // namespace dovel
