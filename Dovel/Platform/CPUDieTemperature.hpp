#pragma once

#include <filesystem>
#include <vector>

namespace dovel {

// The processor's die temperature from the kernel's sensors below `root`
// (/sys/class/hwmon, then /sys/class/thermal). The sensors are chosen once,
// at the first read, and kept for the life of the object:
// 1. sensors whose label names the die ("Tdie");
// 2. else the sensors of processor drivers (coretemp, k10temp, zenpower,
//    x86_pkg_temp, cpu_thermal);
// 3. else every sensor whose name and label hold none of "battery",
//    "gas gauge", "nand", "charger", "ambient", "display" and "tcal".
// Not thread-safe: one caller at a time.
class CPUDieTemperature {
 public:
  explicit CPUDieTemperature(std::filesystem::path root = "/");

  // The highest reading of the chosen sensors above 0 and below 130 degrees
  // Celsius, or -1 when no sensor gives one.
  double read();

 private:
  void discover();

  const std::filesystem::path root_;
  bool discovered_ = false;
  std::vector<std::filesystem::path> inputs_;  // files holding millidegrees
};

}  // namespace dovel
