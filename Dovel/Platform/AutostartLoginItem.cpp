/*
 * Manages the XDG autostart entry. status() reads dovel.desktop, parses its [Desktop Entry] keys,
 * and classifies the entry by the Hidden and X-GNOME-Autostart-enabled switches and by whether
 * Exec matches this executable's command line. setLaunchAtLogin() compares the wanted state with
 * status(), then writes the entry atomically or unlinks it, and logs any failure.
 */
#include "Dovel/Platform/AutostartLoginItem.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <sstream>
#include <string_view>

#include "Dovel/Platform/DesktopEntryExec.hpp"
#include "Dovel/Platform/UserFile.hpp"
#include "DovelKit/Config/AtomicFile.hpp"

namespace dovel {

namespace {

// An entry is a few lines; anything larger is not one of ours.
constexpr std::size_t kMaxEntryBytes = 64 * 1024;

// Strips spaces and tabs from both ends, and a trailing carriage return too, so files with CRLF
// endings parse like LF ones.
std::string_view trimmedBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// The keys of the "[Desktop Entry]" group, blanks around "=" ignored; the
// last of a repeated key counts.
std::map<std::string, std::string> desktopEntryKeys(std::string_view text) {
  std::map<std::string, std::string> keys;
  bool inEntry = false;
  std::istringstream lines{std::string(text)};
  for (std::string raw; std::getline(lines, raw);) {
    auto line = trimmedBlanks(raw);
    if (line.starts_with("[")) {
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    auto equals = line.find('=');
    // Comments, lines without '=', and lines outside the group are skipped; " Exec = a " yields
    // key Exec with value a.
    if (!inEntry || line.starts_with("#") || equals == std::string_view::npos) continue;
    keys[std::string(trimmedBlanks(line.substr(0, equals)))] = std::string(trimmedBlanks(line.substr(equals + 1)));
  }
  return keys;
}

std::filesystem::path environmentPath(const char* name) {
  const char* value = ::getenv(name);
  // An unset, empty or relative value counts as absent, so the caller falls back to the next
  // variable.
  if (!value || *value != '/') return {};
  return value;
}

}  // namespace

std::filesystem::path AutostartLoginItem::defaultAutostartFolder() {
  if (auto config = environmentPath("XDG_CONFIG_HOME"); !config.empty()) return config / "autostart";
  if (auto home = environmentPath("HOME"); !home.empty()) return home / ".config" / "autostart";
  return {};
}

AutostartLoginItem::AutostartLoginItem(std::filesystem::path autostartFolder, std::filesystem::path executable,
                                       LogSink log)
    : autostartFolder_(std::move(autostartFolder)), executable_(std::move(executable)), log_(std::move(log)) {}

std::filesystem::path AutostartLoginItem::entryFile() const { return autostartFolder_ / "dovel.desktop"; }

std::string AutostartLoginItem::entryText() const {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Dovel\n"
         "Comment=Keeps the Dovel hub running for your devices\n"
         "Exec=" +
         desktopEntryExec({executable_.string()}) +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

LoginItemStatus AutostartLoginItem::status() const {
  const auto read = readUserFile(entryFile(), kMaxEntryBytes);
  if (read.status == UserFileStatus::missing) return LoginItemStatus::notRegistered;
  // A failed read counts as foreign, not as missing.
  if (read.status == UserFileStatus::failed) return LoginItemStatus::foreign;
  const auto entry = desktopEntryKeys(read.contents);
  const auto value = [&entry](const std::string& key) {
    auto found = entry.find(key);
    return found == entry.end() ? std::string() : found->second;
  };
  // The switches are checked before Exec, so a switched-off entry reads as disabled even when it
  // starts another program.
  if (value("Hidden") == "true" || value("X-GNOME-Autostart-enabled") == "false") return LoginItemStatus::disabled;
  // Compared as the exact text entryText writes, so the same executable with other quoting or
  // arguments counts as foreign.
  return value("Exec") == desktopEntryExec({executable_.string()}) ? LoginItemStatus::enabled
                                                                   : LoginItemStatus::foreign;
}

bool AutostartLoginItem::switchedOffElsewhere() { return status() == LoginItemStatus::disabled; }

void AutostartLoginItem::setLaunchAtLogin(bool wanted) {
  const bool enabled = status() == LoginItemStatus::enabled;
  // Only the enabled state is compared: on rewrites a disabled or foreign entry, while off leaves
  // both in place.
  if (wanted == enabled) return;
  std::string failure;
  if (wanted) {
    std::error_code error;
    if (autostartFolder_.empty()) {
      failure = "no home folder is known";
    } else if (std::filesystem::create_directories(autostartFolder_, error); error) {
      failure = "cannot create " + autostartFolder_.string() + ": " + error.message();
    } else if (auto written = writeFileAtomically(entryFile(), entryText(), {.mode = 0644})) {
      failure = written->message;
    }
  } else if (::unlink(entryFile().c_str()) != 0 && errno != ENOENT) {
    failure = "cannot remove " + entryFile().string() + ": " + std::strerror(errno);
  }
  // Failures are only logged, and only when a sink was given; the next call reads the state
  // afresh.
  if (!failure.empty() && log_) {
    log_(std::string("Dovel: login-item ") + (wanted ? "register" : "unregister") + " failed: " + failure);
  }
}

}  // namespace dovel
