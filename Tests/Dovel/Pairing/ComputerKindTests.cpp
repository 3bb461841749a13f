// The computer's kind from a sysfs tree made in a temporary folder.
#include <gtest/gtest.h>

#include <fstream>

#include "Dovel/Pairing/ComputerKind.hpp"
#include "support/TemporaryFolder.hpp"

namespace dovel {
namespace {

namespace fs = std::filesystem;

// Creates any missing parent folders first, and ends the text with a newline, so computerKind must
// read values that carry a trailing newline.
void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text << "\n";
}

// One power_supply entry: its folder name, its type file, and a scope file written only when set.
struct Supply {
  std::string name;
  std::string type;
  std::optional<std::string> scope;
};

struct Case {
  const char* name;
  std::vector<Supply> supplies;
  std::optional<std::string> model;
  std::string kind;
};

// Lets gtest print a failing row by its name rather than by its bytes.
void PrintTo(const Case& row, std::ostream* out) { *out << row.name; }

class ComputerKindTable : public ::testing::TestWithParam<Case> {};

TEST_P(ComputerKindTable, ReadsBatteryThenModel) {
  test::TemporaryFolder sys;
  for (const auto& supply : GetParam().supplies) {
    write(sys.path() / "class/power_supply" / supply.name / "type", supply.type);
    if (supply.scope) write(sys.path() / "class/power_supply" / supply.name / "scope", *supply.scope);
  }
  if (GetParam().model) write(sys.path() / "class/dmi/id/product_name", *GetParam().model);
  EXPECT_EQ(computerKind(sys.path()), GetParam().kind);
}

// A battery with no scope, or with scope System, makes a laptop whatever the model says, while a
// Device-scoped battery is ignored. Otherwise the DMI product name decides, without regard to
// case, and iMac is matched before MacPro, so iMacPro1,1 gives imac. An unknown or absent name
// gives desktop.
INSTANTIATE_TEST_SUITE_P(
    Machines, ComputerKindTable,
    ::testing::Values(
        Case{"nothing_readable", {}, std::nullopt, "desktop"},
        Case{"internal_battery", {{"AC", "Mains", {}}, {"BAT0", "Battery", {}}}, "iMac20,1", "laptop"},
        Case{"system_scoped_battery", {{"BAT1", "Battery", "System"}}, std::nullopt, "laptop"},
        Case{"only_a_mouse_battery", {{"hidpp_battery_0", "Battery", "Device"}}, "OptiPlex 7090", "desktop"},
        Case{"mains_only", {{"AC", "Mains", {}}}, "Macmini9,1", "macmini"},
        Case{"imac_any_case", {}, "IMAC18,3", "imac"}, Case{"mac_mini_spaced", {}, "Mac mini (2018)", "macmini"},
        Case{"mac_studio", {}, "Mac Studio", "macstudio"}, Case{"mac_pro", {}, "MacPro7,1", "macpro"},
        Case{"imac_before_macpro", {}, "iMacPro1,1", "imac"}, Case{"plain_mac_and_version", {}, "Mac14,3", "desktop"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dovel
