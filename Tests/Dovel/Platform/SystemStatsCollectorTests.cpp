/*
 * Drives the system statistics collector against a fake root folder holding hand-written proc and
 * sys files. CPU figures come from the difference between successive /proc/stat readings, so tests
 * write a file, call cpuPayload(), rewrite it and call again; the collector keeps the previous
 * ticks and a history of percentages between calls. memoryPayload() reads /proc/meminfo, and
 * systemPayload() repeats the latest CPU and memory samples next to GPU and temperature values
 * found under sys.
 */
#include "Dovel/Platform/SystemStatsCollector.hpp"

#include <gtest/gtest.h>

#include <string>

#include "PlatformFiles.hpp"
#include "support/TemporaryFolder.hpp"

namespace dovel {
namespace {

using test::jsonText;
using test::writeFile;

// A /proc/stat with one "cpuN" line per entry of `ticks`, each giving
// user, nice, system and idle; the aggregate "cpu" line must be skipped.
std::string procStat(const std::vector<std::array<int, 4>>& ticks) {
  // Aggregate line with values that would throw off every expected percentage if it were counted.
  std::string text = "cpu  999 999 999 999 0 0 0 0 0 0\n";
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    const auto& [user, nice, system, idle] = ticks[i];
    text += "cpu" + std::to_string(i) + " " + std::to_string(user) + " " + std::to_string(nice) + " " +
            std::to_string(system) + " " + std::to_string(idle) + " 0 0 0 0 0 0\n";
  }
  // Unrelated trailing lines that the parser has to pass over.
  return text + "intr 12345\nctxt 678\n";
}

class SystemStatsCollectorTest : public ::testing::Test {
 protected:
  void writeStat(const std::vector<std::array<int, 4>>& ticks) {
    writeFile(root_.path() / "proc/stat", procStat(ticks));
  }
  void writeMeminfo(const std::string& text) { writeFile(root_.path() / "proc/meminfo", text); }

  test::TemporaryFolder root_;
  // Built after root_, so it reads from that temporary folder.
  SystemStatsCollector collector_{root_.path()};
};

TEST_F(SystemStatsCollectorTest, FirstSampleIsZeroPerCoreAndLaterSamplesMeasureTheInterval) {
  writeStat({{100, 0, 100, 800}, {50, 0, 50, 900}});
  EXPECT_EQ(jsonText(collector_.cpuPayload()), R"({"available":true,"cores":[0,0],"history":[0],"percent":0})");

  // Core 0: 30 of 40 ticks busy; core 1 did not advance, so it reports 0
  // and adds nothing to the total.
  writeStat({{120, 5, 105, 810}, {50, 0, 50, 900}});
  // nice counts as busy: the core 0 deltas are user 20, nice 5 and system 5 against idle 10.
  EXPECT_EQ(jsonText(collector_.cpuPayload()), R"({"available":true,"cores":[75,0],"history":[0,75],"percent":75})");
}

TEST_F(SystemStatsCollectorTest, ACoreCountChangeGivesOneZeroSampleThenNormalOnes) {
  writeStat({{100, 0, 100, 800}});
  collector_.cpuPayload();
  writeStat({{100, 0, 100, 800}, {10, 0, 10, 80}});
  // The new core has no previous reading, so the whole sample falls back to zeros instead of
  // mixing a delta for one core with none for the other.
  EXPECT_EQ(jsonText(collector_.cpuPayload()), R"({"available":true,"cores":[0,0],"history":[0,0],"percent":0})");
  writeStat({{110, 0, 100, 810}, {30, 0, 10, 80}});
  // Core 0: 10 of 20; core 1: 20 of 20; total 30 of 40.
  EXPECT_EQ(jsonText(collector_.cpuPayload()),
            R"({"available":true,"cores":[50,100],"history":[0,0,75],"percent":75})");
}

TEST_F(SystemStatsCollectorTest, HistoryKeepsTheNewestThirtySamples) {
  int busy = 0;
  for (int call = 1; call <= 31; ++call) {
    // Every interval after the first is 1 tick busy out of 3: 33.3 %.
    writeStat({{busy, 0, 0, 2 * busy}});
    busy += 1;
    auto payload = collector_.cpuPayload();
    const auto& history = *payload.ifObject()->at("history").ifArray();
    // History grows by one entry per call and is capped at 30, dropping from the front.
    ASSERT_EQ(history.size(), std::min(call, 30));
    if (call == 31) {
      EXPECT_EQ(history.front(), JSONValue(33.3)) << "the first sample (0) was dropped";
    }
  }
}

TEST_F(SystemStatsCollectorTest, MissingProcStatIsUnavailableAndStillEntersTheHistory) {
  // Even with no file a 0 is appended, so the history keeps one entry per call.
  EXPECT_EQ(jsonText(collector_.cpuPayload()), R"({"available":false,"cores":[],"history":[0],"percent":0})");
}

TEST_F(SystemStatsCollectorTest, MemoryFigures) {
  struct Case {
    const char* meminfo;
    const char* payload;
  };
  // Used is MemTotal minus MemAvailable, with MemFree ignored; without MemAvailable used is 0, and
  // an empty file is unavailable. kB figures divide by 1048576 for GB, so 8388608 kB is 8.
  const Case cases[] = {
      // 8 GiB with 2 GiB available: 6 GiB used.
      {"MemTotal:        8388608 kB\nMemFree:          100000 kB\nMemAvailable:    2097152 kB\n",
       R"({"available":true,"history":[75],"percent":75,"totalGB":8,"usedGB":6})"},
      {"MemTotal:        8388608 kB\n", R"({"available":true,"history":[0],"percent":0,"totalGB":8,"usedGB":0})"},
      {"", R"({"available":false,"history":[0],"percent":0,"totalGB":0,"usedGB":0})"},
  };
  for (const auto& [meminfo, payload] : cases) {
    // A fresh collector per case keeps each history at a single entry.
    SystemStatsCollector collector(root_.path());
    writeMeminfo(meminfo);
    EXPECT_EQ(jsonText(collector.memoryPayload()), payload) << meminfo;
  }
}

TEST_F(SystemStatsCollectorTest, SystemPayloadRepeatsTheLatestSamplesAndNullsWhatTheMachineLacks) {
  writeStat({{100, 0, 100, 800}});
  writeMeminfo("MemTotal: 8388608 kB\nMemAvailable: 2097152 kB\n");
  collector_.cpuPayload();
  collector_.memoryPayload();
  // cpu repeats the latest CPU sample (0, being the first) and mem the latest 75; gpu, temp and
  // thermal are null while no sys files exist.
  EXPECT_EQ(jsonText(collector_.systemPayload()),
            R"({"available":true,"cpu":0,"gpu":null,"mem":75,"temp":null,"thermal":null})");

  writeFile(root_.path() / "sys/class/drm/card0/device/gpu_busy_percent", "12\n");
  writeFile(root_.path() / "sys/class/drm/card1/device/gpu_busy_percent", "57\n");
  // A connector entry under a card's name; its 99 does not win, so only the plain cardN entries
  // give the gpu figure.
  writeFile(root_.path() / "sys/class/drm/card1-HDMI-A-1/device/gpu_busy_percent", "99\n");
  writeFile(root_.path() / "sys/class/hwmon/hwmon0/name", "coretemp\n");
  // The value is in millidegrees: 48250 is 48.25, which rounds to the 48.3 checked below.
  writeFile(root_.path() / "sys/class/hwmon/hwmon0/temp1_input", "48250\n");
  // A new collector that has taken no CPU or memory sample still fills gpu and temp.
  SystemStatsCollector collector(root_.path());
  auto payload = *collector.systemPayload().ifObject();
  EXPECT_EQ(payload.at("gpu"), JSONValue(57));
  EXPECT_EQ(payload.at("temp"), JSONValue(48.3));
}

}  // namespace
}  // namespace dovel
