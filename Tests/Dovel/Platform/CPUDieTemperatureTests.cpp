/*
 * Builds fake `sys/class/hwmon` and `sys/class/thermal` trees under a temporary root and checks
 * which sensor CPUDieTemperature picks and the degrees it reports. Readings are written in
 * millidegrees, so 55000 is expected as 55.0, and -1 means no sensor gave a value. Each test lays
 * out chips whose channels compete, so the expected number names the channel that must win.
 */
#include "Dovel/Platform/CPUDieTemperature.hpp"

#include <gtest/gtest.h>

#include <string>

#include "PlatformFiles.hpp"
#include "support/TemporaryFolder.hpp"

namespace dovel {
namespace {

using test::writeFile;

class CPUDieTemperatureTest : public ::testing::Test {
 protected:
  // One hwmon chip `name` with channels of (label, millidegrees).
  void chip(int index, const std::string& name, const std::vector<std::pair<std::string, std::string>>& channels) {
    // Each chip gets its own `hwmonN` folder, and its channels are numbered from 1, so the first
    // channel's files are `temp1_label` and `temp1_input`.
    const auto folder = root_.path() / "sys/class/hwmon" / ("hwmon" + std::to_string(index));
    writeFile(folder / "name", name + "\n");
    for (std::size_t i = 0; i < channels.size(); ++i) {
      const std::string prefix = "temp" + std::to_string(i + 1);
      // An empty label writes no label file, like unlabelled channels.
      if (!channels[i].first.empty()) writeFile(folder / (prefix + "_label"), channels[i].first + "\n");
      writeFile(folder / (prefix + "_input"), channels[i].second + "\n");
    }
  }

  test::TemporaryFolder root_;
};

TEST_F(CPUDieTemperatureTest, DieSensorsWinOverEverythingElse) {
  chip(0, "k10temp", {{"Tctl", "70000"}, {"Tdie", "61500"}, {"Tccd1", "66000"}});
  chip(1, "nvme", {{"Composite", "90000"}});
  chip(2, "amdgpu", {{"tdie", "63000"}});
  // The result, 63.0, comes from the die channels at 61.5 and 63.0, even though Tctl, Tccd1 and
  // the nvme chip read higher.
  EXPECT_DOUBLE_EQ(CPUDieTemperature(root_.path()).read(), 63.0);
}

TEST_F(CPUDieTemperatureTest, ProcessorDriversComeBeforeOtherSensors) {
  chip(0, "acpitz", {{"", "90000"}});
  chip(1, "coretemp", {{"Package id 0", "55000"}, {"Core 0", "52000"}});
  // The processor driver's package reading (55) wins over the hotter acpitz zone (90) and the core
  // reading (52).
  EXPECT_DOUBLE_EQ(CPUDieTemperature(root_.path()).read(), 55.0);
}

TEST_F(CPUDieTemperatureTest, FallbackSkipsExcludedSensorsAndImplausibleReadings) {
  chip(0, "BAT0", {{"battery", "99000"}});
  chip(1, "acpitz", {{"", "0"}, {"", "130000"}, {"", "not a number"}, {"", "41000"}});
  chip(2, "charger", {{"", "98000"}});
  writeFile(root_.path() / "sys/class/thermal/thermal_zone0/type", "Ambient sensor\n");
  writeFile(root_.path() / "sys/class/thermal/thermal_zone0/temp", "97000\n");
  // Battery and charger chips, the 0 and 130000 readings, the unparsable value and the ambient
  // thermal zone are all passed over, which leaves 41.0.
  EXPECT_DOUBLE_EQ(CPUDieTemperature(root_.path()).read(), 41.0);
}

// The sensor set is fixed when the reader is built, while each read opens the chosen file again.
TEST_F(CPUDieTemperatureTest, SensorsAreChosenOnceAndReadEveryTime) {
  CPUDieTemperature reader(root_.path());
  EXPECT_EQ(reader.read(), -1) << "no sensors at all";
  chip(0, "coretemp", {{"Package id 0", "55000"}});
  EXPECT_EQ(reader.read(), -1) << "sensors that appear later are not seen";

  CPUDieTemperature second(root_.path());
  EXPECT_DOUBLE_EQ(second.read(), 55.0);
  writeFile(root_.path() / "sys/class/hwmon/hwmon0/temp1_input", "57000\n");
  EXPECT_DOUBLE_EQ(second.read(), 57.0);
  std::filesystem::remove(root_.path() / "sys/class/hwmon/hwmon0/temp1_input");
  EXPECT_EQ(second.read(), -1) << "a sensor that stops answering is skipped";
}

}  // namespace
}  // namespace dovel
