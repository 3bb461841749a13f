#pragma once

#include <string_view>

namespace dovel {

// The look chosen for the application: follow the desktop, or always dark.
// Stored as the text "auto" or "dark".
enum class AppearanceStyle { automatic, dark };

// Exactly "dark" is dark; any other text, or none, follows the desktop.
constexpr AppearanceStyle appearanceStyleFromText(std::string_view text) {
  return text == "dark" ? AppearanceStyle::dark : AppearanceStyle::automatic;
}

constexpr std::string_view toString(AppearanceStyle style) { return style == AppearanceStyle::dark ? "dark" : "auto"; }

}  // namespace dovel
