#include "Dovel/Platform/AutostartLoginItem.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "Dovel/Platform/DesktopEntryExec.hpp"
#include "DovelKit/Config/AtomicFile.hpp"
#include "DovelServer/Catalogue/StoreFile.hpp"

namespace dovel {

namespace {

std::filesystem::path environmentPath(const char* name) {
  const char* value = ::getenv(name);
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
  const auto read = readStoreFile(entryFile());
  if (read.status == StoreFileStatus::missing) return LoginItemStatus::notRegistered;
  if (read.status == StoreFileStatus::failed) return LoginItemStatus::disabled;
  const std::string wantedExec = "Exec=" + desktopEntryExec({executable_.string()});
  bool ours = false;
  bool hidden = false;
  std::istringstream lines(read.contents);
  for (std::string line; std::getline(lines, line);) {
    if (line == wantedExec) ours = true;
    if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") hidden = true;
  }
  return ours && !hidden ? LoginItemStatus::enabled : LoginItemStatus::disabled;
}

void AutostartLoginItem::setLaunchAtLogin(bool wanted) {
  const bool enabled = status() == LoginItemStatus::enabled;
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
  if (!failure.empty() && log_) {
    log_(std::string("Dovel: login-item ") + (wanted ? "register" : "unregister") + " failed: " + failure);
  }
}

}  // namespace dovel
