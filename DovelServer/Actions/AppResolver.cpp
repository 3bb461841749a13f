/*
 * Turns a widget's app text into a command line by freedesktop conventions. fromEnvironment
 * gathers application folders, executable folders and mimeapps.list files from the XDG variables,
 * HOME and PATH. findApp tries, in turn: an absolute executable path; a MIME type's associated or
 * claiming application; a desktop entry by file id; an entry whose Name matches ignoring ASCII
 * case; and lastly a bare program on the search path. A desktop entry becomes a command by
 * splitting its Exec value into words and resolving the first word to an executable. Every lookup
 * reads the files again; nothing is cached.
 */
#include "DovelServer/Actions/AppResolver.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <system_error>

namespace dovel {
namespace {

namespace fs = std::filesystem;

// Splits a colon-separated list and keeps only absolute entries, so "/usr/bin::bin:/opt" gives
// /usr/bin and /opt. A null value gives an empty list.
std::vector<fs::path> splitPathList(const char* value) {
  std::vector<fs::path> result;
  if (!value) return result;
  std::string_view text(value);
  while (!text.empty()) {
    const auto colon = text.find(':');
    const auto part = text.substr(0, colon);
    if (!part.empty() && part.front() == '/') result.emplace_back(part);
    if (colon == std::string_view::npos) break;
    text.remove_prefix(colon + 1);
  }
  return result;
}

bool isExecutableFile(const fs::path& path) {
  std::error_code error;
  // The error_code keeps a missing or unreadable path from throwing. access checks execute
  // permission for the real user and group ids.
  return fs::is_regular_file(path, error) && access(path.c_str(), X_OK) == 0;
}

std::optional<fs::path> findExecutable(std::string_view name, const AppSearchPaths& paths) {
  if (name.empty()) return std::nullopt;
  // An absolute name is checked as it is. A relative name containing a slash is refused, so
  // relative names are looked up only in the search folders.
  if (name.front() == '/') {
    if (isExecutableFile(name)) return fs::path(name);
    return std::nullopt;
  }
  if (name.find('/') != std::string_view::npos) return std::nullopt;
  // The first folder in order wins, as in a shell's PATH lookup.
  for (const auto& folder : paths.executableFolders) {
    auto candidate = folder / name;
    if (isExecutableFile(candidate)) return candidate;
  }
  return std::nullopt;
}

// The keys of one group ("[Desktop Entry]") of a desktop entry or an
// association file.
std::map<std::string, std::string> readGroup(const fs::path& file, std::string_view group) {
  std::map<std::string, std::string> keys;
  std::ifstream in(file);
  std::string line;
  bool inEntry = false;
  while (std::getline(in, line)) {
    // Strips the carriage return of CRLF files.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // A header turns reading on or off, so only keys between the matching header and the next
      // header are kept.
      inEntry = line == group;
      continue;
    }
    if (!inEntry) continue;
    const auto equals = line.find('=');
    // Lines without '=' are skipped, and spaces around the '=' are trimmed.
    if (equals == std::string::npos) continue;
    auto key = line.substr(0, equals);
    auto value = line.substr(equals + 1);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    while (!value.empty() && value.front() == ' ') value.erase(value.begin());
    // emplace keeps the first value of a repeated key, so a second Name= line is ignored.
    // Localised keys such as Name[de] stay separate keys.
    keys.emplace(std::move(key), std::move(value));
  }
  return keys;
}

std::map<std::string, std::string> readDesktopEntry(const fs::path& file) { return readGroup(file, "[Desktop Entry]"); }

std::string unescapeValue(std::string_view value);

// The items of a ";"-separated list value.
std::vector<std::string> listItems(std::string_view value) {
  std::vector<std::string> items;
  while (!value.empty()) {
    const auto semicolon = value.find(';');
    // Empty items are skipped: "a.desktop;;b.desktop;" gives two items.
    if (semicolon != 0) items.emplace_back(value.substr(0, semicolon));
    if (semicolon == std::string_view::npos) break;
    value.remove_prefix(semicolon + 1);
  }
  return items;
}

bool equalIgnoringASCIICase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // Bytes are cast to unsigned char first, since tolower is undefined for negative
           // values.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::optional<ResolvedApp> commandOfEntry(const fs::path& file, const AppSearchPaths& paths) {
  auto keys = readDesktopEntry(file);
  // operator[] on this local map inserts an empty string for a missing key, which then fails both
  // tests. Hidden entries and types other than Application give no command.
  if (keys["Type"] != "Application" || keys["Hidden"] == "true") return std::nullopt;
  auto words = desktopExecArguments(keys["Exec"]);
  // An unclosed quote, or an Exec with no words, gives no command.
  if (!words || words->empty()) return std::nullopt;
  auto executable = findExecutable(words->front(), paths);
  if (!executable) return std::nullopt;
  // The first word is replaced by the resolved absolute path, so the command carries no bare name.
  words->front() = executable->string();
  // Name has its escapes decoded because it is shown as text.
  return ResolvedApp{std::move(*words), unescapeValue(keys["Name"])};
}

// "type/subtype" in the characters MIME types use.
bool isContentType(std::string_view app) {
  const auto slash = app.find('/');
  // Needs exactly one slash with text on both sides: "text/html" passes, while "/x", "text/" and
  // "a/b/c" fail.
  if (slash == 0 || slash == std::string_view::npos || slash + 1 == app.size()) return false;
  if (app.find('/', slash + 1) != std::string_view::npos) return false;
  return std::all_of(app.begin(), app.end(), [](char c) {
    return c == '/' || std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '+' || c == '-' || c == '_';
  });
}

// The command of the desktop entry with this file name ("name.desktop").
std::optional<ResolvedApp> commandOfId(const std::string& desktopId, const AppSearchPaths& paths) {
  // The id must be a plain file name ending in .desktop. The first folder with a usable entry
  // wins; a broken entry lets later folders be tried.
  if (!desktopId.ends_with(".desktop") || desktopId.find('/') != std::string::npos) return std::nullopt;
  for (const auto& folder : paths.applicationFolders) {
    std::error_code error;
    if (!fs::is_regular_file(folder / desktopId, error)) continue;
    if (auto command = commandOfEntry(folder / desktopId, paths)) return command;
  }
  return std::nullopt;
}

std::optional<ResolvedApp> defaultApplicationFor(std::string_view type, const AppSearchPaths& paths) {
  const std::string key(type);
  // Default Applications in any file outrank Added Associations in every file. Within a group,
  // files and then listed ids are tried in order, and the first that resolves wins.
  for (const auto* group : {"[Default Applications]", "[Added Associations]"}) {
    for (const auto& file : paths.associationFiles) {
      for (const auto& desktopId : listItems(readGroup(file, group)[key])) {
        if (auto command = commandOfId(desktopId, paths)) return command;
      }
    }
  }
  // No association: any application that says it opens the type, folders
  // in order and entries by name, so the choice is the same every time.
  for (const auto& folder : paths.applicationFolders) {
    std::vector<fs::path> entries;
    std::error_code error;
    // A folder that cannot be listed, or an error partway through, ends that folder's scan without
    // throwing.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      if (it->path().extension() == ".desktop") entries.push_back(it->path());
    }
    // Sorted by path because directory listing order is unspecified.
    std::sort(entries.begin(), entries.end());
    for (const auto& entry : entries) {
      auto keys = readDesktopEntry(entry);
      const auto types = listItems(keys["MimeType"]);
      // A terminal program started without a terminal would end unseen.
      if (keys["Terminal"] == "true" || std::find(types.begin(), types.end(), key) == types.end()) continue;
      if (auto command = commandOfEntry(entry, paths)) return command;
    }
  }
  return std::nullopt;
}

// Undoes the string-value escapes (\s \n \t \r \\) of a desktop entry.
std::string unescapeValue(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A lone trailing backslash is kept as it is.
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    switch (value[++i]) {
      case 's':
        out += ' ';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case '\\':
        out += '\\';
        break;
      // An unknown escape such as \; keeps both characters.
      default:
        out += '\\';
        out += value[i];
        break;
    }
  }
  return out;
}

// The mimeapps.list files of the XDG config folders, then of the
// application folders; in each, the current desktops' own files first.
std::vector<fs::path> associationFilesFromEnvironment(const std::vector<fs::path>& applicationFolders) {
  std::vector<fs::path> associationFolders;
  // The config home must be absolute; otherwise $HOME/.config is used, and with neither there is
  // no user folder.
  if (const char* configHome = std::getenv("XDG_CONFIG_HOME"); configHome && *configHome == '/') {
    associationFolders.emplace_back(configHome);
  } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
    associationFolders.push_back(fs::path(home) / ".config");
  }
  const char* configDirs = std::getenv("XDG_CONFIG_DIRS");
  // An unset or empty XDG_CONFIG_DIRS means /etc/xdg.
  for (auto& dir : splitPathList(configDirs && *configDirs ? configDirs : "/etc/xdg"))
    associationFolders.push_back(dir);
  for (const auto& folder : applicationFolders) associationFolders.push_back(folder);
  std::vector<std::string> desktops;
  const char* current = std::getenv("XDG_CURRENT_DESKTOP");
  // Each name in the colon list is lower-cased, and names containing a slash are dropped so they
  // cannot leave the folder. "GNOME:Unity" gives gnome and unity.
  for (std::string_view names = current ? current : ""; !names.empty();) {
    const auto colon = names.find(':');
    std::string name(names.substr(0, colon));
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    if (!name.empty() && name.find('/') == std::string::npos) desktops.push_back(name);
    if (colon == std::string_view::npos) break;
    names.remove_prefix(colon + 1);
  }
  std::vector<fs::path> files;
  for (const auto& folder : associationFolders) {
    // Within each folder, the desktop-specific files come before the generic one, e.g.
    // gnome-mimeapps.list, then mimeapps.list.
    for (const auto& desktop : desktops) files.push_back(folder / (desktop + "-mimeapps.list"));
    files.push_back(folder / "mimeapps.list");
  }
  return files;
}

}  // namespace

AppSearchPaths AppSearchPaths::fromEnvironment() {
  AppSearchPaths paths;
  // The user's folder comes first, so its entries win every first-match lookup over the system
  // ones.
  if (const char* dataHome = std::getenv("XDG_DATA_HOME"); dataHome && *dataHome == '/') {
    paths.applicationFolders.push_back(fs::path(dataHome) / "applications");
  } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
    paths.applicationFolders.push_back(fs::path(home) / ".local/share/applications");
  }
  const char* dataDirs = std::getenv("XDG_DATA_DIRS");
  // Unset or empty XDG_DATA_DIRS and PATH fall back to the usual system folders.
  auto dirs = splitPathList(dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share");
  for (const auto& dir : dirs) paths.applicationFolders.push_back(dir / "applications");
  const char* path = std::getenv("PATH");
  paths.executableFolders = splitPathList(path && *path ? path : "/usr/local/bin:/usr/bin:/bin");
  // Built last because the application folders also serve as association folders.
  paths.associationFiles = associationFilesFromEnvironment(paths.applicationFolders);
  return paths;
}

std::optional<std::vector<std::string>> desktopExecArguments(std::string_view exec) {
  const auto text = unescapeValue(exec);
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  bool quoted = false;
  bool dropWord = false;
  // Ends the current word; a word flagged as a lone field code is discarded instead of kept.
  auto finish = [&] {
    if (inWord && !dropWord) words.push_back(word);
    word.clear();
    inWord = dropWord = false;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // Inside quotes, a backslash takes the next character literally, and the closing quote ends
      // quoting but not the word, so a"b c"d becomes the single word ab cd.
      if (c == '"') {
        quoted = false;
      } else if (c == '\\' && i + 1 < text.size()) {
        word += text[++i];
      } else {
        word += c;
      }
    } else if (c == ' ' || c == '\t') {
      finish();
    } else if (c == '"') {
      // A quote starts a word even when nothing follows it inside, so "" yields an empty argument.
      quoted = inWord = true;
    } else if (c == '%' && i + 1 < text.size()) {
      const char code = text[++i];
      inWord = true;
      if (code == '%') {
        word += '%';
      } else if (word.empty() && (i + 1 == text.size() || text[i + 1] == ' ')) {
        dropWord = true;  // a field code standing alone expands to nothing here
      }
    } else {
      word += c;
      inWord = true;
    }
  }
  // An unclosed quote makes the whole Exec invalid rather than a truncated command.
  if (quoted) return std::nullopt;
  finish();
  return words;
}

std::optional<std::vector<std::string>> resolveApp(std::string_view app, const AppSearchPaths& paths) {
  // The same search as findApp, keeping only the command and dropping the display name.
  auto found = findApp(app, paths);
  if (!found) return std::nullopt;
  return std::move(found->command);
}

std::optional<ResolvedApp> findApp(std::string_view app, const AppSearchPaths& paths) {
  if (app.empty()) return std::nullopt;
  if (app.front() == '/') {
    // An absolute path is the executable itself, with no desktop entry and no name.
    if (auto executable = findExecutable(app, paths)) return ResolvedApp{{executable->string()}, std::nullopt};
    return std::nullopt;
  }
  // A MIME type is tested before the slash rule below, which would otherwise reject it.
  if (isContentType(app)) return defaultApplicationFor(app, paths);
  // Other slashes, "." and ".." are refused, so a name cannot point outside the search folders.
  if (app.find('/') != std::string_view::npos || app == "." || app == "..") return std::nullopt;

  const std::string name(app);
  // A name already ending in .desktop is used as it is. The size test means ".desktop" alone is
  // looked up as ".desktop.desktop".
  const bool hasSuffix = name.size() > 8 && name.ends_with(".desktop");
  for (const auto& folder : paths.applicationFolders) {
    const auto file = folder / (hasSuffix ? name : name + ".desktop");
    std::error_code error;
    if (fs::is_regular_file(file, error)) {
      if (auto command = commandOfEntry(file, paths)) return command;
    }
  }
  // Second pass: compares only the unlocalised Name key, ignoring ASCII case, in the order each
  // folder lists its entries.
  for (const auto& folder : paths.applicationFolders) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      if (it->path().extension() != ".desktop") continue;
      if (!equalIgnoringASCIICase(readDesktopEntry(it->path())["Name"], app)) continue;
      if (auto command = commandOfEntry(it->path(), paths)) return command;
    }
  }
  // Last, the name as a program in the executable folders, for a name like "mytool" that has no
  // matching entry.
  if (auto executable = findExecutable(app, paths)) return ResolvedApp{{executable->string()}, std::nullopt};
  return std::nullopt;
}

// Lets callers classify a text as a MIME type by the same rule findApp uses.
bool isContentTypeName(std::string_view app) { return isContentType(app); }

}  // namespace dovel
