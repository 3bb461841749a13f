/*
 * Decides the computer kind from a sysfs tree, with every path under sysRoot. An internal battery
 * makes it a laptop; otherwise the DMI product name is matched against the model rules in order,
 * and "desktop" is the fallback. Any file that cannot be read comes back as the empty text, which
 * falls through to the next case.
 */
#include "Dovel/Pairing/ComputerKind.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <system_error>

namespace dovel {

namespace {

namespace fs = std::filesystem;

// The first line of a sysfs attribute, without its line end; empty when unreadable.
std::string readAttribute(const fs::path& file) {
  // A failed open leaves the stream bad, so getline yields an empty line.
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
  return line;
}

std::string lowercased(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// A kind and the spellings of it a model name may hold (an empty one is unused).
struct ModelRule {
  // There are two slots per kind; "imac" fills only one, and the empty second slot is skipped by
  // the caller.
  std::array<std::string_view, 2> spellings;
  std::string_view kind;
};

// The first matching spelling wins; for example, "Mac mini" lowercases to "mac mini" and matches
// the second spelling of the macmini rule.
constexpr std::array<ModelRule, 4> modelRules{{
    {{"imac", ""}, "imac"},
    {{"macmini", "mac mini"}, "macmini"},
    {{"macstudio", "mac studio"}, "macstudio"},
    {{"macpro", "mac pro"}, "macpro"},
}};

}  // namespace

bool hasInternalBattery(const fs::path& sysRoot) {
  std::error_code error;
  // The error_code overloads turn a missing power_supply folder into no iterations, giving false
  // rather than an exception.
  for (fs::directory_iterator it(sysRoot / "class/power_supply", error), end; !error && it != end;
       it.increment(error)) {
    if (readAttribute(it->path() / "type") != "Battery") continue;
    // A missing scope file reads as empty, so a battery without one counts as internal.
    if (readAttribute(it->path() / "scope") == "Device") continue;
    return true;
  }
  return false;
}

std::string hardwareModel(const fs::path& sysRoot) { return readAttribute(sysRoot / "class/dmi/id/product_name"); }

std::string computerKindOfModel(std::string_view model) {
  const auto lower = lowercased(model);
  for (const auto& rule : modelRules) {
    for (auto spelling : rule.spellings) {
      // This is a substring search, so "iMac20,1" lowercases to "imac20,1" and contains "imac".
      if (!spelling.empty() && lower.find(spelling) != std::string::npos) return std::string(rule.kind);
    }
  }
  // An empty or unknown model ends here.
  return "desktop";
}

std::string computerKind(const fs::path& sysRoot) {
  if (hasInternalBattery(sysRoot)) return "laptop";
  return computerKindOfModel(hardwareModel(sysRoot));
}

}  // namespace dovel
