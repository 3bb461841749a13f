/*
 * Answers three questions behind the command-line link. It compares the link's target text with
 * the bundled tool's path, checks whether a folder is among the ":"-separated components of a
 * search path, and rebuilds the search path that shells use from a paths file, the files of a
 * paths folder and PATH. Every comparison goes through normalize, which only trims trailing
 * slashes. searchPath gathers folders in a fixed order into one vector, and the helpers pieces and
 * appendLines split texts and files into non-empty entries.
 */
#include "DovelKit/MCP/CLIInstaller.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

namespace dovel::CLIInstaller {
namespace {

// Keeps at least one character, so "/" stays "/", "/usr/bin//" becomes "/usr/bin", and empty text
// stays empty.
std::string_view normalize(std::string_view path) {
  while (path.size() >= 2 && path.back() == '/') path.remove_suffix(1);
  return path;
}

// The non-empty pieces of `text` between `separator`s, untrimmed.
std::vector<std::string_view> pieces(std::string_view text, char separator) {
  std::vector<std::string_view> result;
  std::size_t start = 0;
  // The <= bound visits the piece after the last separator. Empty pieces are dropped, so "a::b:"
  // gives "a" and "b".
  while (start <= text.size()) {
    auto end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) result.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return result;
}

// The trimmed, non-empty lines of a regular file; nothing when unreadable.
void appendLines(const std::filesystem::path& file, std::vector<std::string>& out) {
  std::error_code ec;
  // An error while checking counts as not a regular file, so missing paths and directories add
  // nothing.
  if (!std::filesystem::is_regular_file(file, ec)) return;
  std::ifstream in(file, std::ios::binary);
  if (!in) return;
  std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Only a hard read error drops the file's content; reaching the end of the file is the normal
  // way out.
  if (in.bad()) return;
  for (auto line : pieces(content, '\n')) {
    auto first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos) continue;
    auto last = line.find_last_not_of(" \t");
    // For example, "  /usr/local/bin\t" becomes "/usr/local/bin"; lines made only of spaces and
    // tabs were skipped above.
    out.emplace_back(line.substr(first, last - first + 1));
  }
}

}  // namespace

CLIInstallState state(std::optional<std::string_view> currentDestination, std::string_view bundledBinary) {
  if (!currentDestination) return CLIInstallState::notInstalled;
  // The target text is compared as written, so a relative or symbolic path to the same tool counts
  // as differs.
  return normalize(*currentDestination) == normalize(bundledBinary) ? CLIInstallState::installed
                                                                    : CLIInstallState::differs;
}

bool pathContains(std::string_view folder, std::string_view searchPath) {
  auto wanted = normalize(folder);
  // normalize keeps empty text empty, and pieces never yields an empty component, so an empty
  // folder could never match anyway.
  if (wanted.empty()) return false;
  auto components = pieces(searchPath, ':');
  return std::any_of(components.begin(), components.end(), [&](std::string_view c) { return normalize(c) == wanted; });
}

std::string searchPath(const std::filesystem::path& pathsFile, const std::filesystem::path& pathsFolder,
                       std::optional<std::string_view> pathVariable) {
  std::vector<std::string> folders;
  appendLines(pathsFile, folders);

  std::vector<std::string> names;
  std::error_code ec;
  // Listing stops at the first error, and a missing folder yields no names. Sorting the
  // std::string names gives byte order, independent of the order the directory returns them in.
  for (std::filesystem::directory_iterator it(pathsFolder, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  for (const auto& name : names) appendLines(pathsFolder / name, folders);

  if (pathVariable) {
    // Empty PATH components such as those in "::" add nothing.
    for (auto piece : pieces(*pathVariable, ':')) folders.emplace_back(piece);
  }

  std::string joined;
  for (const auto& folder : folders) {
    if (!joined.empty()) joined.push_back(':');
    joined += folder;
  }
  return joined;
}

std::string shellSearchPath() {
  const char* path = std::getenv("PATH");
  // An unset PATH becomes nullopt, so only the two files contribute.
  return searchPath("/etc/paths", "/etc/paths.d", path ? std::optional<std::string_view>(path) : std::nullopt);
}

}  // namespace dovel::CLIInstaller
