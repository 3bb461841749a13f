/*
 * Picks the processor's temperature sensors under root_ and reports the hottest plausible reading.
 * allSensors lists hwmon channels and thermal zones. discover sorts them into three tiers and
 * keeps only the first tier that has any entries. read parses each kept file as millidegrees and
 * takes the largest value in range.
 */
#include "Dovel/Platform/CPUDieTemperature.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "Dovel/Platform/SystemReadings.hpp"

namespace dovel {

namespace {

struct Sensor {
  std::string name;   // the driver's or zone's name
  std::string label;  // the channel's label; empty when it has none
  std::filesystem::path input;
};

// A missing or unreadable file gives an empty string, since getline on a failed stream leaves the
// line empty.
std::string firstLine(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

std::string lowered(std::string text) {
  // The cast to unsigned char keeps std::tolower defined for bytes above 127.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

bool contains(const std::string& text, std::string_view word) { return lowered(text).find(word) != std::string::npos; }

// Entries of `folder` whose names start with `prefix`, in name order.
std::vector<std::filesystem::path> entries(const std::filesystem::path& folder, std::string_view prefix) {
  std::vector<std::filesystem::path> found;
  std::error_code error;
  // The error_code overloads end the loop quietly on a missing or unreadable folder, giving an
  // empty list instead of throwing.
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    if (entry->path().filename().string().rfind(prefix, 0) == 0) found.push_back(entry->path());
  }
  // The sort is lexical, so hwmon10 comes before hwmon2; order does not change the maximum that
  // read takes.
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<Sensor> allSensors(const std::filesystem::path& root) {
  std::vector<Sensor> sensors;
  for (const auto& chip : entries(SystemReadings::under(root, "/sys/class/hwmon"), "hwmon")) {
    const std::string name = firstLine(chip / "name");
    for (const auto& file : entries(chip, "temp")) {
      const std::string fileName = file.filename().string();
      const auto suffix = fileName.rfind("_input");
      // Keeps names ending exactly in "_input": for "temp1_input" the suffix starts at 5 and 5 + 6
      // equals the length 11, while "temp1_max" is skipped.
      if (suffix == std::string::npos || suffix + 6 != fileName.size()) continue;
      // The label file shares the channel's prefix, for example temp1_label; when it is absent the
      // label is empty.
      sensors.push_back({name, firstLine(chip / (fileName.substr(0, suffix) + "_label")), file});
    }
  }
  for (const auto& zone : entries(SystemReadings::under(root, "/sys/class/thermal"), "thermal_zone")) {
    // Zones have no label, so their type serves as the name.
    sensors.push_back({firstLine(zone / "type"), "", zone / "temp"});
  }
  return sensors;
}

std::optional<double> celsius(const std::filesystem::path& input) {
  std::ifstream in(input);
  double millidegrees = 0;
  if (!(in >> millidegrees)) return std::nullopt;
  return millidegrees / 1000.0;
}

}  // namespace

CPUDieTemperature::CPUDieTemperature(std::filesystem::path root) : root_(std::move(root)) {}

void CPUDieTemperature::discover() {
  static constexpr std::array<std::string_view, 6> processorDrivers = {"coretemp",     "k10temp",     "zenpower",
                                                                       "x86_pkg_temp", "cpu_thermal", "cpu-thermal"};
  static constexpr std::array<std::string_view, 7> excluded = {"battery", "gas gauge", "nand", "charger",
                                                               "ambient", "display",   "tcal"};
  std::vector<std::filesystem::path> die, processor, others;
  for (const auto& sensor : allSensors(root_)) {
    const std::string name = lowered(sensor.name);
    // The label test comes first, so a k10temp channel labelled Tdie goes to die, not processor.
    if (contains(sensor.label, "tdie")) {
      die.push_back(sensor.input);
    } else if (std::find(processorDrivers.begin(), processorDrivers.end(), name) != processorDrivers.end()) {
      processor.push_back(sensor.input);
    } else if (std::none_of(excluded.begin(), excluded.end(), [&](std::string_view word) {
                 return contains(sensor.name, word) || contains(sensor.label, word);
               })) {
      others.push_back(sensor.input);
    }
  }
  // If every tier is empty, inputs_ stays empty and read returns -1.
  inputs_ = !die.empty() ? die : !processor.empty() ? processor : others;
  // Set even when nothing was found, so the search is not repeated.
  discovered_ = true;
}

double CPUDieTemperature::read() {
  if (!discovered_) discover();
  double result = -1;
  for (const auto& input : inputs_) {
    auto value = celsius(input);
    // For example, 45000 in the file gives 45.0, which replaces -1; readings of 0 or less, or of
    // 130 and above, are skipped.
    if (value && *value > 0 && *value < 130 && *value > result) result = *value;
  }
  return result;
}

}  // namespace dovel
