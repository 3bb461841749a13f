#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "DovelKit/MCP/CLIInstallState.hpp"

namespace dovel {

struct CommandLineLinkPlaces {
  std::filesystem::path tool;  // the dovel-cli beside the application, absolute
  // Where the link may go, in order of preference.
  std::vector<std::filesystem::path> candidateFolders;
  std::string searchPath;  // the folders shells search, ":"-separated

  // dovel-cli in `executableFolder`; `systemBin`, then <home>/.local/bin;
  // the shell search path of this process.
  static CommandLineLinkPlaces standard(const std::filesystem::path& executableFolder,
                                        const std::filesystem::path& home,
                                        const std::filesystem::path& systemBin = "/usr/local/bin");
};

struct SymlinkCommandLineLinkStatus {
  CLIInstallState state = CLIInstallState::notInstalled;
  std::filesystem::path folder;  // where the link was found, or would go
  bool onPath = true;            // that folder is on the search path

  friend bool operator==(const SymlinkCommandLineLinkStatus&, const SymlinkCommandLineLinkStatus&) = default;
};

enum class CommandLineLinkChange {
  done,         // the links are as asked
  leftInPlace,  // an item named "dovel" that is not a link stands there and stays
  failed,       // the file system refused; the status shows what is there
};

// The command `dovel` for the user's shells: a symbolic link named "dovel"
// to the tool, in the first candidate folder the user may write into. Only
// symbolic links are ever replaced or removed: a file or folder named
// "dovel" is somebody else's. Thread-safe: no state besides the constant
// places; the file system is read anew on every call.
class SymlinkCommandLineLink {
 public:
  explicit SymlinkCommandLineLink(CommandLineLinkPlaces places);

  // The first candidate that is a folder (links followed) the user may
  // write into; else the last candidate, whether or not it exists.
  std::filesystem::path installDirectory() const;

  // The first candidate holding a "dovel" that leads to the tool; else the
  // first holding any "dovel" (differs); else notInstalled with
  // installDirectory.
  SymlinkCommandLineLinkStatus status() const;

  // Creates the link in installDirectory (with its missing folders),
  // replacing a symbolic link that stands there; or removes every "dovel"
  // link whose target is exactly the tool.
  CommandLineLinkChange setInstalled(bool install) const;

 private:
  const CommandLineLinkPlaces places_;
};

}  // namespace dovel
