#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Dovel/Platform/AppearanceStyle.hpp"

class QSettings;
class QVariant;

namespace dovel {

// The application's settings under their own keys, each read with its
// default and parsing rule. A boolean reads as stored, or from the texts
// "true" and "false" that the settings file keeps; any other value counts
// as absent and gives the default.
// Each change is written to the file before its setter returns.
// Not thread-safe: used on the controller's thread only.
class AppSettings {
 public:
  static constexpr std::string_view appearanceKey = "dovel.appearance";                // "auto"
  static constexpr std::string_view autoConsentKey = "dovel.autoConsentControl";       // false
  static constexpr std::string_view keyboardControlKey = "dovel.keyboardControl";      // false
  static constexpr std::string_view didOnboardKey = "dovel.didOnboard";                // false
  static constexpr std::string_view didShowWidgetHintKey = "dovel.didShowWidgetHint";  // false
  static constexpr std::string_view relayEnabledKey = "dovel.relayEnabled";            // true
  static constexpr std::string_view serverAlwaysOnKey = "serverAlwaysOn";              // true

  // The user's settings file ($XDG_CONFIG_HOME/Dovel/Dovel.conf).
  AppSettings();
  // A given settings file, for tests and tools.
  explicit AppSettings(const std::filesystem::path& file);
  ~AppSettings();
  AppSettings(const AppSettings&) = delete;
  AppSettings& operator=(const AppSettings&) = delete;

  [[nodiscard]] AppearanceStyle appearance() const;
  void setAppearance(AppearanceStyle style);
  [[nodiscard]] bool autoConsentControl() const;
  void setAutoConsentControl(bool on);
  [[nodiscard]] bool keyboardControl() const;
  void setKeyboardControl(bool on);
  [[nodiscard]] bool didOnboard() const;
  void setDidOnboard(bool done);
  [[nodiscard]] bool didShowWidgetHint() const;
  void setDidShowWidgetHint(bool shown);
  [[nodiscard]] bool relayEnabled() const;
  [[nodiscard]] bool serverAlwaysOn() const;
  void setServerAlwaysOn(bool on);

  // Any key as a boolean under the rule above.
  [[nodiscard]] bool boolean(std::string_view key, bool fallback) const;
  // Writes the file now; a failure is logged.
  void sync();

 private:
  void setBoolean(std::string_view key, bool value);
  void write(std::string_view key, const QVariant& value);

  std::unique_ptr<QSettings> settings_;
};

}  // namespace dovel
