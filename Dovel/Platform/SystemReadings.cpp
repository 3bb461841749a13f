/*
 * Parses kernel text files below a root folder into plain figures. Each reader builds its path
 * with under, reads the whole file with readText, and scans it line by line or entry by entry. An
 * unreadable file or field gives an empty result, not an error. Because the functions keep no
 * state, tests can point root at a fixture tree.
 */
#include "Dovel/Platform/SystemReadings.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace dovel::SystemReadings {

namespace {

std::optional<std::string> readText(const std::filesystem::path& file) {
  std::ifstream in(file);
  // A failed open or a read error gives none. An empty file gives an empty string.
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

bool isDigits(std::string_view text) {
  // Empty text does not count as digits, so a bare "cpu" or "card" prefix does not match.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The value of a "Name:   1234 kB" line of /proc/meminfo, in bytes.
std::optional<std::uint64_t> meminfoBytes(std::string_view line) {
  // "MemTotal:  16384 kB" reads the name "MemTotal:", the value 16384 and the unit "kB", giving
  // 16777216 bytes. A line without a unit returns its number unchanged.
  std::istringstream words{std::string(line)};
  std::string name;
  std::uint64_t value = 0;
  std::string unit;
  if (!(words >> name >> value)) return std::nullopt;
  words >> unit;
  return unit == "kB" ? value * 1024 : value;
}

}  // namespace

std::filesystem::path under(const std::filesystem::path& root, const std::filesystem::path& path) {
  // relative_path drops the root, so "/proc/stat" under "/tmp/x" becomes "/tmp/x/proc/stat". With
  // root "/" the path stays the same.
  return root / path.relative_path();
}

std::optional<std::vector<CoreTicks>> coreTicks(const std::filesystem::path& root) {
  auto text = readText(under(root, "/proc/stat"));
  if (!text) return std::nullopt;
  std::vector<CoreTicks> cores;
  std::istringstream lines(*text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string name;
    words >> name;
    // This skips the aggregate "cpu" line and anything that is not cpuN, so the entries are per
    // core.
    if (name.size() <= 3 || name.compare(0, 3, "cpu") != 0 || !isDigits(std::string_view(name).substr(3))) continue;
    // user nice system idle iowait irq softirq steal; later kernels add guest
    // time, which user and nice already hold.
    double field[8] = {};
    for (double& value : field) {
      // Fields missing from a shorter line count as zero, so the sums stay defined.
      if (!(words >> value)) value = 0;
    }
    // Fields 3 and 4 (idle and iowait) are left out of busy time. Example: 100 100 50 700 50 0 0 0
    // gives used 250 and total 1000.
    const double used = field[0] + field[1] + field[2] + field[5] + field[6] + field[7];
    cores.push_back({used, used + field[3] + field[4]});
  }
  if (cores.empty()) return std::nullopt;
  return cores;
}

MemoryBytes memory(const std::filesystem::path& root) {
  MemoryBytes result;
  auto text = readText(under(root, "/proc/meminfo"));
  if (!text) return result;
  std::istringstream lines(*text);
  for (std::string line; std::getline(lines, line);) {
    // A MemTotal value that cannot be parsed becomes 0, meaning unknown.
    if (line.rfind("MemTotal:", 0) == 0) result.physical = meminfoBytes(line).value_or(0);
    if (line.rfind("MemAvailable:", 0) == 0) result.available = meminfoBytes(line);
  }
  return result;
}

std::optional<double> gpuBusyPercent(const std::filesystem::path& root) {
  std::optional<double> highest;
  std::error_code error;
  // An error opening or advancing the directory ends the scan, keeping the highest value found so
  // far.
  for (std::filesystem::directory_iterator entry(under(root, "/sys/class/drm"), error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    // Only entries named card followed by digits count. A name that has more after the digits,
    // such as a connector entry, is skipped.
    if (name.size() <= 4 || name.compare(0, 4, "card") != 0 || !isDigits(std::string_view(name).substr(4))) continue;
    auto text = readText(entry->path() / "device" / "gpu_busy_percent");
    if (!text) continue;
    double value = 0;
    const char* begin = text->data();
    auto [stop, parseError] = std::from_chars(begin, begin + text->size(), value);
    // from_chars stops before the trailing newline. Text that does not start with a number is
    // skipped.
    if (parseError != std::errc() || stop == begin) continue;
    // value_or(value) seeds the maximum with the first readable card.
    highest = std::max(highest.value_or(value), value);
  }
  return highest;
}

}  // namespace dovel::SystemReadings
