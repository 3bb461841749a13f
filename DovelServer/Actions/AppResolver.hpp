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
  std::vector<std::filesystem::path> associationFiles;    // mimeapps.list files, the strongest first

  // $XDG_DATA_HOME/applications and each $XDG_DATA_DIRS entry's, then $PATH;
  // the association files of the XDG config folders and then of the
  // application folders, each folder's desktop-specific file
  // ($XDG_CURRENT_DESKTOP) before its common one.
  static AppSearchPaths fromEnvironment();
};

// The command line (executable first, absolute) that opens the application
// `app`, tried in this order:
// 1. an absolute path to an executable file;
// 2. a desktop entry whose file is "<app>.desktop" or "<app>", or else one
//    whose Name is `app` (letter case ignored), started by its Exec line
//    with the field codes dropped;
// 3. a plain name of an executable on the search path;
// 4. a MIME type or URL scheme type ("text/calendar",
//    "x-scheme-handler/mailto"): the desktop's default application for it
//    (the association files' defaults, then their added associations), or
//    else the first installed entry whose MimeType lists it.
// Nothing when none fits; no shell is involved in any of them.
std::optional<std::vector<std::string>> resolveApp(std::string_view app, const AppSearchPaths& paths);

// What `resolveApp` runs, with the Name of the desktop entry that starts it:
// nothing when a path or a plain executable name starts it instead, empty
// for an entry that gives no Name.
struct ResolvedApp {
  std::vector<std::string> command;
  std::optional<std::string> name;
};
std::optional<ResolvedApp> findApp(std::string_view app, const AppSearchPaths& paths);

// Whether `app` names a MIME type or URL scheme type, which step 4 above resolves.
bool isContentTypeName(std::string_view app);

// The words of a desktop entry's Exec value, quoting undone and field codes
// ("%f", "%U", ...) dropped; nothing when the quoting is broken.
std::optional<std::vector<std::string>> desktopExecArguments(std::string_view exec);

}  // namespace dovel
