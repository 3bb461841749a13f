/*
 * Manages the `dovel` command as a symbolic link to the tool in one of the candidate folders.
 * destination reads what a name points to without following links. status walks the candidates,
 * finds an existing item and asks CLIInstaller to classify it. setInstalled either unlinks the
 * links that point exactly at the tool or creates a fresh link in installDirectory. Nothing is
 * cached: each call reads the file system anew.
 */
#include "Dovel/Platform/SymlinkCommandLineLink.hpp"

#include <stdio.h>
#include <unistd.h>

#include <optional>
#include <random>

#include "DovelKit/MCP/CLIInstaller.hpp"

namespace dovel {

namespace {

constexpr const char* linkName = "dovel";

// The target text of a link, the path itself for any other item, or none.
std::optional<std::string> destination(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(path, error);
  // symlink_status does not follow the link, so a dangling link still counts as present.
  if (error || !std::filesystem::exists(status)) return std::nullopt;
  if (std::filesystem::is_symlink(status)) {
    auto target = std::filesystem::read_symlink(path, error);
    if (!error) return target.string();
  }
  // When a link's target cannot be read, the link's own path is returned, as it would be for any
  // other item.
  return path.string();
}

bool isSymlink(const std::filesystem::path& path) {
  // The link is not followed, and an error reads as not a link.
  std::error_code error;
  return std::filesystem::is_symlink(std::filesystem::symlink_status(path, error));
}

}  // namespace

CommandLineLinkPlaces CommandLineLinkPlaces::standard(const std::filesystem::path& executableFolder,
                                                      const std::filesystem::path& home,
                                                      const std::filesystem::path& systemBin) {
  // The system folder comes first, so the link goes there when it is writable, and into
  // ~/.local/bin otherwise.
  return {executableFolder / "dovel-cli", {systemBin, home / ".local" / "bin"}, CLIInstaller::shellSearchPath()};
}

SymlinkCommandLineLink::SymlinkCommandLineLink(CommandLineLinkPlaces places) : places_(std::move(places)) {}

std::filesystem::path SymlinkCommandLineLink::installDirectory() const {
  for (const auto& folder : places_.candidateFolders) {
    std::error_code error;
    // is_directory follows links, and access checks write permission. An error counts as not a
    // folder.
    if (std::filesystem::is_directory(folder, error) && ::access(folder.c_str(), W_OK) == 0) return folder;
  }
  // When no candidate is writable, the last one is returned even if it is missing, and
  // setInstalled then creates it.
  return places_.candidateFolders.empty() ? std::filesystem::path() : places_.candidateFolders.back();
}

SymlinkCommandLineLinkStatus SymlinkCommandLineLink::status() const {
  std::optional<SymlinkCommandLineLinkStatus> found;
  for (const auto& folder : places_.candidateFolders) {
    auto target = destination(folder / linkName);
    if (!target) continue;
    const auto state = CLIInstaller::state(*target, places_.tool.string());
    // A link to the tool in any folder wins at once. Otherwise the first folder holding any
    // "dovel" is kept, so a different item in an earlier folder is reported unless a later folder
    // is installed.
    if (state == CLIInstallState::installed) {
      found = SymlinkCommandLineLinkStatus{state, folder};
      break;
    }
    if (!found) found = SymlinkCommandLineLinkStatus{state, folder};
  }
  SymlinkCommandLineLinkStatus result =
      found.value_or(SymlinkCommandLineLinkStatus{CLIInstallState::notInstalled, installDirectory()});
  // onPath is computed for whichever folder ends up in the result, including the folder the link
  // would go into.
  result.onPath = CLIInstaller::pathContains(result.folder.string(), places_.searchPath);
  return result;
}

CommandLineLinkChange SymlinkCommandLineLink::setInstalled(bool install) const {
  if (!install) {
    auto change = CommandLineLinkChange::done;
    for (const auto& folder : places_.candidateFolders) {
      const auto link = folder / linkName;
      // Only links whose text equals the tool path exactly are removed. A link written differently
      // stays, even if it resolves to the tool.
      if (!isSymlink(link) || destination(link) != places_.tool.string()) continue;
      // A failed unlink marks the result failed, but the loop goes on with the other folders.
      if (::unlink(link.c_str()) != 0) change = CommandLineLinkChange::failed;
    }
    return change;
  }
  const auto folder = installDirectory();
  std::error_code error;
  // Errors here are ignored. A folder that is still missing makes symlink fail below.
  std::filesystem::create_directories(folder, error);
  const auto link = folder / linkName;
  // An existing item that is not a link blocks installation. A link, even a dangling one, is
  // replaced.
  if (destination(link) && !isSymlink(link)) return CommandLineLinkChange::leftInPlace;
  // A new link under a temporary name renamed over the old one: the command
  // never goes missing, and only a link can be replaced this way.
  auto temporary = link;
  // The process id plus a random number keep concurrent installers from picking the same temporary
  // name.
  temporary += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}());
  if (::symlink(places_.tool.c_str(), temporary.c_str()) != 0) return CommandLineLinkChange::failed;
  // rename swaps the new link over the old one in one step. On failure the temporary link is
  // removed, so nothing stray is left behind.
  if (::rename(temporary.c_str(), link.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return CommandLineLinkChange::failed;
  }
  return CommandLineLinkChange::done;
}

}  // namespace dovel
