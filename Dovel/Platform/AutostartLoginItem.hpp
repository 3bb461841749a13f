#pragma once

#include <filesystem>

#include "Dovel/Platform/LogSink.hpp"
#include "Dovel/Platform/LoginItem.hpp"

namespace dovel {

// What stands in the autostart folder under the application's entry name.
enum class LoginItemStatus {
  notRegistered,  // no entry
  enabled,        // an entry that starts this executable at login
  disabled,       // an entry switched off in the desktop's settings (Hidden, X-GNOME-Autostart-enabled)
  foreign,        // an entry that starts another program, or that cannot be read
};

// The application as a login item: an XDG autostart entry, dovel.desktop in
// `autostartFolder`, that starts `executable` (which shows its window, and
// with it starts the hub). The wanted state drives the entry, except that an
// entry the user switched off in the desktop's settings is never switched
// on again but by an explicit call. Not thread-safe: one caller at a time.
class AutostartLoginItem final : public LoginItem {
 public:
  // ${XDG_CONFIG_HOME:-~/.config}/autostart; empty when no home is known.
  static std::filesystem::path defaultAutostartFolder();

  AutostartLoginItem(std::filesystem::path autostartFolder, std::filesystem::path executable, LogSink log = {});

  LoginItemStatus status() const;

  // On: writes the entry unless it is enabled already. Off: removes the
  // entry only when it is enabled; a switched-off entry stays. A failure is logged as
  // "Dovel: login-item register failed: <reason>" (or "unregister") and
  // nothing else happens; the next call tries again.
  void setLaunchAtLogin(bool wanted) override;
  // The entry is disabled.
  bool switchedOffElsewhere() override;

 private:
  std::filesystem::path entryFile() const;
  std::string entryText() const;

  const std::filesystem::path autostartFolder_;
  const std::filesystem::path executable_;
  const LogSink log_;
};

}  // namespace dovel
