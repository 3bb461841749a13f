/*
 * Wraps the symbolic-link installer for the platform. status() turns the found folder into a
 * string, and setInstalled() turns each change outcome into a sentence for the user, or nothing
 * when the change was made.
 */
#include "Dovel/Tools/LinuxCommandLineLink.hpp"

namespace dovel {

CommandLineLinkStatus LinuxCommandLineLink::status() {
  const auto found = link_.status();
  return {found.state, found.folder.string(), found.onPath};
}

std::optional<std::string> LinuxCommandLineLink::setInstalled(bool install) {
  // The folder is read once and named in both install messages; the removal message names no
  // folder.
  const auto folder = link_.installDirectory().string();
  switch (link_.setInstalled(install)) {
    case CommandLineLinkChange::done:
      return std::nullopt;
    case CommandLineLinkChange::leftInPlace:
      return "An item named \"dovel\" that is not a link already stands in " + folder +
             "; it was left in place. Move it away, then turn the command-line tool on again.";
    case CommandLineLinkChange::failed:
      if (install) {
        return "Dovel could not make the link " + folder + "/dovel. Check that you may write to " + folder +
               ", then try again.";
      }
      return "Dovel could not remove a link named \"dovel\". Check that you may write to its folder, then try again.";
  }
  // A value outside the three handled cases counts as success.
  return std::nullopt;
}

}  // namespace dovel
