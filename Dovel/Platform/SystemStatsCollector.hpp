#pragma once

#include <filesystem>
#include <vector>

#include "Dovel/Platform/CPUDieTemperature.hpp"
#include "Dovel/Platform/StatisticsFeed.hpp"
#include "Dovel/Platform/SystemReadings.hpp"
#include "DovelKit/JSON/JSONValue.hpp"

namespace dovel {

// The payloads of the built-in "CPU", "Memory" and "System" widgets, sampled
// from /proc and /sys below `root`. Has no timer: each call is one sample,
// and the histories advance once per call. Percentages lie in 0...100 and
// every figure in a payload is rounded to one decimal, halves away from zero.
// Not thread-safe: one caller (the statistics loop) at a time.
class SystemStatsCollector final : public StatisticsFeed {
 public:
  static constexpr std::size_t historyLen = 30;

  explicit SystemStatsCollector(std::filesystem::path root = "/");

  // {"available", "percent", "cores", "history"}: load since the previous
  // call, per core and in total. The first call, and a call after the
  // number of cores changed, reports 0 for every core. Unreadable figures
  // give "available" false and 0, which still enters the history.
  JSONValue cpuPayload() override;

  // {"available", "percent", "usedGB", "totalGB", "history"}: used is
  // MemTotal - MemAvailable, GB are bytes / 2^30. Without MemAvailable the
  // share and the used figure are 0.
  JSONValue memoryPayload() override;

  // {"available": true, "cpu", "mem", "gpu", "temp", "thermal"}: "cpu" and
  // "mem" repeat the latest samples (this call samples neither); "gpu" and
  // "temp" are null when the machine exposes no figure; "thermal" is always
  // null, since Linux has no thermal-pressure level.
  JSONValue systemPayload() override;

 private:
  struct CoreLoads {
    std::vector<double> cores;
    double total = 0;
  };
  CoreLoads sampleCores();

  const std::filesystem::path root_;
  CPUDieTemperature temperature_;
  std::vector<SystemReadings::CoreTicks> prevCore_;
  std::vector<double> cpuHistory_;
  std::vector<double> memHistory_;
  double lastCPU_ = 0;
  double lastMem_ = 0;
};

}  // namespace dovel
