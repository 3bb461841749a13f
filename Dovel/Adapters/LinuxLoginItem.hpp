/*
 * Adapts the LoginItem interface to a desktop autostart entry: the constructor hands the folder,
 * executable and log to the wrapped item, and setLaunchAtLogin forwards to it.
 */
#pragma once

#include "Dovel/Controller/LoginItem.hpp"
#include "Dovel/Platform/AutostartLoginItem.hpp"

namespace dovel {

// The login item as the desktop's autostart entry.
class LinuxLoginItem final : public LoginItem {
 public:
  LinuxLoginItem(std::filesystem::path autostartFolder, std::filesystem::path executable, LogSink log)
      : item_(std::move(autostartFolder), std::move(executable), std::move(log)) {}

  void setLaunchAtLogin(bool enabled) override { item_.setLaunchAtLogin(enabled); }

 private:
  AutostartLoginItem item_;
};

}  // namespace dovel
