#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dovel {

// Where "open an application" looks on this desktop.
struct AppSearchPaths {
  std::vector<std::filesystem::path> applicationFolders;  // folders of .desktop files
  std::vector<std::filesystem::path> executableFolders;   // PATH

  // $XDG_DATA_HOME/applications and each $XDG_DATA_DIRS entry's, then $PATH.
  static AppSearchPaths fromEnvironment();
};

// The command line (executable first, absolute) that opens the application
// `app`, tried in this order:
// 1. an absolute path to an executable file;
// 2. a desktop entry whose file is "<app>.desktop" or "<app>", or else one
//    whose Name is `app` (letter case ignored), started by its Exec line
//    with the field codes dropped;
// 3. a plain name of an executable on the search path.
// Nothing when none fits; no shell is involved in any of them.
std::optional<std::vector<std::string>> resolveApp(std::string_view app, const AppSearchPaths& paths);

// The words of a desktop entry's Exec value, quoting undone and field codes
// ("%f", "%U", ...) dropped; nothing when the quoting is broken.
std::optional<std::vector<std::string>> desktopExecArguments(std::string_view exec);

}  // namespace dovel
