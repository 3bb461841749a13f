/*
 * Declares the hub-to-device control messages as one variant of small records. Each case carries a
 * static tag and a fields tuple that pairs its JSON member names with its data members. The record
 * coder instantiated in ControlMessage.cpp reads them. Changing a tag or a field's name string
 * changes what devices receive, while renaming a data member does not.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "DovelKit/JSON/RecordFields.hpp"

namespace dovel {

// The cases of ControlMessage; records compare through dovel's record equality.
namespace control {
using dovel::operator==;

struct SetActiveWidget {
  static constexpr std::string_view tag = "setActiveWidget";
  std::string id;
  static constexpr auto fields = std::tuple{field("id", &SetActiveWidget::id)};
};

struct Reload {
  static constexpr std::string_view tag = "reload";
  std::string widgetId;
  static constexpr auto fields = std::tuple{field("widgetId", &Reload::widgetId)};
};

struct Appearance {
  static constexpr std::string_view tag = "appearance";
  bool dark = false;
  static constexpr auto fields = std::tuple{field("dark", &Appearance::dark)};
};

struct BirdColor {
  static constexpr std::string_view tag = "birdColor";
  // A signed 64-bit integer; nothing in these declarations limits its range.
  std::int64_t index = 0;
  static constexpr auto fields = std::tuple{field("index", &BirdColor::index)};
};

// Ping, ShowLauncher and Offline have an empty fields tuple, so each such message is its tag
// alone.
struct Ping {
  static constexpr std::string_view tag = "ping";
  static constexpr auto fields = std::tuple{};
};

struct HotkeyHints {
  static constexpr std::string_view tag = "hotkeyHints";
  bool on = false;
  static constexpr auto fields = std::tuple{field("on", &HotkeyHints::on)};
};

struct ShowLauncher {
  static constexpr std::string_view tag = "showLauncher";
  static constexpr auto fields = std::tuple{};
};

struct OpenWidget {
  static constexpr std::string_view tag = "openWidget";
  std::string id;
  static constexpr auto fields = std::tuple{field("id", &OpenWidget::id)};
};

struct Disconnect {
  static constexpr std::string_view tag = "disconnect";
  std::string deviceId;
  // Departure: devices read the forgotten device's id under "id".
  static constexpr auto fields = std::tuple{field("id", &Disconnect::deviceId)};
};

struct Offline {
  static constexpr std::string_view tag = "offline";
  static constexpr auto fields = std::tuple{};
};

struct MacReady {
  static constexpr std::string_view tag = "macReady";
  bool ready = false;
  static constexpr auto fields = std::tuple{field("ready", &MacReady::ready)};
};

}  // namespace control

// What the hub tells an accepted device over /control, one message per text frame.
using ControlMessage = std::variant<control::SetActiveWidget, control::Reload, control::Appearance, control::BirdColor,
                                    control::Ping, control::HotkeyHints, control::ShowLauncher, control::OpenWidget,
                                    control::Disconnect, control::Offline, control::MacReady>;

// Compiled once, in ControlMessage.cpp.
DOVEL_EXTERN_RECORD_CODER(ControlMessage);

}  // namespace dovel
