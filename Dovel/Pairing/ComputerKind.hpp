#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace dovel {

// The kind of computer a pairing code names: "laptop" when it runs on an
// internal battery; otherwise what its model name says ("imac", "macmini",
// "macstudio", "macpro"), and "desktop" for any other model or none.
// `sysRoot` is the sysfs mount ("/sys"); tests give a folder of their own.
// Unreadable files count as absent.
std::string computerKind(const std::filesystem::path& sysRoot);

// The kind a model name gives a computer without a battery; the rules are
// tried in order, letter case ignored.
std::string computerKindOfModel(std::string_view model);

// A power supply under class/power_supply whose type is "Battery" and whose
// scope is not "Device" (a mouse's or a headset's battery).
bool hasInternalBattery(const std::filesystem::path& sysRoot);

// The machine's product name from the firmware tables (class/dmi/id), or
// the empty text.
std::string hardwareModel(const std::filesystem::path& sysRoot);

}  // namespace dovel
