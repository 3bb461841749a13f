#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

// Raw figures of the running kernel, read from /proc and /sys below `root`
// ("/" on a real machine, a fixture tree in tests). Each read reports
// nothing when the machine does not expose the figure. No state.
namespace dovel::SystemReadings {

// Busy and total ticks of one processor since boot. Busy counts user, nice,
// system, irq, softirq and steal time; total adds idle and iowait.
struct CoreTicks {
  double used = 0;
  double total = 0;
};

// One entry per "cpuN" line of /proc/stat, in file order; nothing when the
// file cannot be read or lists no processor.
std::optional<std::vector<CoreTicks>> coreTicks(const std::filesystem::path& root);

struct MemoryBytes {
  std::uint64_t physical = 0;              // MemTotal; 0 when unknown
  std::optional<std::uint64_t> available;  // MemAvailable
};

// MemTotal and MemAvailable of /proc/meminfo.
MemoryBytes memory(const std::filesystem::path& root);

// The highest gpu_busy_percent among /sys/class/drm/cardN/device; nothing
// when no driver exposes one.
std::optional<double> gpuBusyPercent(const std::filesystem::path& root);

// `path` below `root` (an absolute `path` is taken relative to it).
std::filesystem::path under(const std::filesystem::path& root, const std::filesystem::path& path);

}  // namespace dovel::SystemReadings
