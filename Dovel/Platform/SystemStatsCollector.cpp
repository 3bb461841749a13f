/*
 * Turns SystemReadings figures into widget payloads and keeps the state between samples.
 * cpuPayload compares the current tick counts with prevCore_ from the previous call. cpuPayload
 * and memoryPayload each store their latest percentage and append it to a history capped at
 * historyLen. systemPayload only reads those stored values, so it shows what the last CPU and
 * memory calls measured, or 0 before any such call.
 */
#include "Dovel/Platform/SystemStatsCollector.hpp"

#include <algorithm>

#include "Dovel/Platform/Rounding.hpp"

namespace dovel {

namespace {

// A whole of zero or less gives 0 instead of a division. The result is clamped, so counters that
// move oddly cannot leave 0...100.
double percentOf(double part, double whole) { return whole > 0 ? std::clamp(part / whole * 100, 0.0, 100.0) : 0; }

void appendHistory(std::vector<double>& history, double value) {
  history.push_back(value);
  // Only the newest historyLen values are kept: a 31st value erases the oldest one.
  if (history.size() > SystemStatsCollector::historyLen) {
    history.erase(history.begin(), history.end() - SystemStatsCollector::historyLen);
  }
}

JSONValue::Array numbers(const std::vector<double>& values) { return {values.begin(), values.end()}; }

constexpr double bytesPerGB = 1024.0 * 1024.0 * 1024.0;

}  // namespace

SystemStatsCollector::SystemStatsCollector(std::filesystem::path root) : root_(std::move(root)), temperature_(root_) {}

SystemStatsCollector::CoreLoads SystemStatsCollector::sampleCores() {
  auto sample = SystemReadings::coreTicks(root_);
  // An unreadable /proc/stat gives empty loads and leaves prevCore_ as it was, so the next good
  // sample is compared with the last good one.
  if (!sample) return {};
  CoreLoads loads;
  // Ticks can be compared core by core only when the core count matches. On the first call
  // prevCore_ is empty, so every core reports 0.
  const bool comparable = sample->size() == prevCore_.size();
  double usedSum = 0;
  double totalSum = 0;
  for (std::size_t i = 0; i < sample->size(); ++i) {
    double load = 0;
    if (comparable) {
      const double du = (*sample)[i].used - prevCore_[i].used;
      const double dt = (*sample)[i].total - prevCore_[i].total;
      // used rising by 30 while total rises by 120 gives 25%. Negative deltas are clipped to 0
      // before summing, so a core whose counters went backwards adds nothing to the total.
      load = dt <= 0 ? 0 : percentOf(du, dt);
      usedSum += std::max(du, 0.0);
      totalSum += std::max(dt, 0.0);
    }
    loads.cores.push_back(load);
  }
  prevCore_ = std::move(*sample);
  loads.total = percentOf(usedSum, totalSum);
  return loads;
}

JSONValue SystemStatsCollector::cpuPayload() {
  auto loads = sampleCores();
  // The value is rounded before it is stored, so the history and systemPayload show the same
  // figure as "percent".
  lastCPU_ = roundedTo(loads.total, 1);
  appendHistory(cpuHistory_, lastCPU_);
  JSONValue::Array cores;
  for (double load : loads.cores) cores.emplace_back(roundedTo(load, 1));
  return JSONValue::Object{{"available", !loads.cores.empty()},
                           {"percent", lastCPU_},
                           {"cores", std::move(cores)},
                           {"history", numbers(cpuHistory_)}};
}

JSONValue SystemStatsCollector::memoryPayload() {
  const auto memory = SystemReadings::memory(root_);
  const double physical = static_cast<double>(memory.physical);
  double used = 0;
  // Without MemAvailable, used stays 0. If more is available than physical, used is clamped to 0.
  if (memory.available) used = std::max(physical - static_cast<double>(*memory.available), 0.0);
  lastMem_ = roundedTo(percentOf(used, physical), 1);
  appendHistory(memHistory_, lastMem_);
  return JSONValue::Object{{"available", memory.physical > 0},
                           {"percent", lastMem_},
                           {"usedGB", roundedTo(used / bytesPerGB, 1)},
                           {"totalGB", roundedTo(physical / bytesPerGB, 1)},
                           {"history", numbers(memHistory_)}};
}

JSONValue SystemStatsCollector::systemPayload() {
  JSONValue gpu;
  // The driver's busy figure is clamped to 0...100 before rounding.
  if (auto busy = SystemReadings::gpuBusyPercent(root_)) gpu = roundedTo(std::clamp(*busy, 0.0, 100.0), 1);
  JSONValue temp;
  // A reading of 0 or below leaves "temp" null.
  if (double celsius = temperature_.read(); celsius > 0) temp = roundedTo(celsius, 1);
  return JSONValue::Object{{"available", true},     {"cpu", lastCPU_},         {"mem", lastMem_},
                           {"gpu", std::move(gpu)}, {"temp", std::move(temp)}, {"thermal", nullptr}};
}

}  // namespace dovel
