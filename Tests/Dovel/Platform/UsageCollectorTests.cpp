/*
 * Checks the usage collector, which reads a rate-limit JSON file, turns its five-hour and
 * seven-day windows into figures for the widgets, and keeps per-slot readings in a history file
 * between snapshots. The five-hour window starts at its resets_at minus 18,000 s and is cut into
 * 48 slots; a reading lands in the slot of the snapshot time, and a window with a new start clears
 * its slots. Burn rates compare a slot with the previous filled one. A failed history save goes to
 * an optional log callback, and resetLabel() forms reset labels in a named zone.
 */
#include "Dovel/Platform/UsageCollector.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "Dovel/Platform/ResetLabel.hpp"
#include "Dovel/Platform/UsageHistory.hpp"
#include "PlatformFiles.hpp"
#include "support/TemporaryFolder.hpp"

namespace dovel {
namespace {

using test::jsonText;
using test::readFile;
using test::writeFile;

// Tuesday 14 November 2023, 22:13:20 UTC: the start of the five-hour window
// in most cases below.
constexpr double windowStart = 1'700'000'000;
constexpr double fiveHourReset = windowStart + 18'000;
// 18,000 s over 48 slots gives 375 s each.
constexpr double slotLength = 375;

// Renders a double in the same JSON number format the payloads use, so expectations compare as
// text.
std::string number(double value) { return jsonText(JSONValue(value)); }

class UsageCollectorTest : public ::testing::Test {
 protected:
  void writeLimits(const std::string& text) { writeFile(files_.rateLimits, text); }
  void writeFiveHour(double used, double resetsAt = fiveHourReset) {
    // Only the five_hour window is written; resetsAt fixes the window start at resetsAt minus
    // 18,000.
    writeLimits(R"({"five_hour":{"used_percentage":)" + number(used) + R"(,"resets_at":)" + number(resetsAt) + "}}");
  }
  JSONValue::Object snapshotAt(double now) { return *collector_.snapshot(now).ifObject(); }
  std::string current(double now, std::string_view key) {
    return jsonText(snapshotAt(now).at("current").ifObject()->at(std::string(key)));
  }

  test::TemporaryFolder folder_;
  // Rate-limit file, history file and the time zone used for labels.
  UsageCollectorFiles files_{folder_.path() / "home/.claude/dovel-rate-limits.json",
                             folder_.path() / "support/usage-history.json", "UTC"};
  UsageCollector collector_{files_};
};

TEST_F(UsageCollectorTest, AnUnusableRateLimitFileIsUnavailableAndTouchesNoHistory) {
  // The last text is valid JSON but over a mebibyte long; it is turned away like the rest.
  const std::string cases[] = {"", "not json", "[1,2]", R"({"five_hour":)" + std::string(1024 * 1024, ' ') + "{}}"};
  EXPECT_EQ(jsonText(collector_.snapshot(windowStart)), R"({"available":false})") << "no file";
  for (const auto& text : cases) {
    writeLimits(text);
    EXPECT_EQ(jsonText(collector_.snapshot(windowStart)), R"({"available":false})") << text.substr(0, 20);
  }
  // No snapshot of an unusable file may create or write the history.
  EXPECT_FALSE(std::filesystem::exists(files_.history));
}

TEST_F(UsageCollectorTest, OnlyTheWeeklyWindow) {
  writeFile(files_.history, R"({"fiveHour":{"start":5,"used":[1]},"sevenDay":{"start":0,"used":[]}})");
  writeLimits(R"({"seven_day":{"used_percentage":40,"resets_at":1700500000},"captured_at":1699999999})");
  auto payload = snapshotAt(windowStart);
  EXPECT_EQ(jsonText(payload.at("available")), "true");
  // The absent five-hour window yields empty rates, an empty reset label and nulls rather than an
  // error.
  EXPECT_EQ(jsonText(payload.at("current")), R"({"rates":[],"reset":"","resetAt":null,"time":null,"usage":null})");
  EXPECT_EQ(jsonText(payload.at("weekly").ifObject()->at("reset")), R"("Mon, 5:06pm")");
  // captured_at passes through unchanged.
  EXPECT_EQ(jsonText(payload.at("captured_at")), "1699999999");
  EXPECT_NE(readFile(files_.history).find(R"("fiveHour":{"start":5,"used":[1]})"), std::string::npos)
      << "the missing window's history stays";
}

// `count` copies of `item` joined with commas.
std::string repeated(const std::string& item, int count) {
  std::string text = item;
  for (int i = 1; i < count; ++i) text += "," + item;
  return text;
}

TEST_F(UsageCollectorTest, FirstReadingOfANewWindowClearsItsSlots) {
  writeFile(files_.history,
            R"({"fiveHour":{"start":1,"used":[)" + repeated("7", 48) + R"(]},"sevenDay":{"start":0,"used":[]}})");
  writeFiveHour(20);
  // 100 minutes into the window: slot 16.
  EXPECT_EQ(current(windowStart + 100 * 60, "rates"), "[" + repeated("0", 17) + "]");
  auto history = UsageHistory::decodedOrEmpty(readFile(files_.history));
  EXPECT_EQ(history.fiveHour.start, windowStart);
  std::vector<JSONValue> slots(48);
  slots[16] = 20.0;
  // The other 47 slots stay default JSON values.
  EXPECT_EQ(history.fiveHour.used, slots);
}

TEST_F(UsageCollectorTest, BurnRatesPerSlot) {
  struct Reading {
    int slot;
    double used;
    const char* rates;
  };
  // A rate is the rise since the previous filled slot times 48/100, capped at 3: 4.5 points give
  // 2.16, and 10 points give 4.8, which is held to 3.
  const Reading readings[] = {
      {3, 10.0, "[0,0,0,0]"},
      {5, 14.5, "[0,0,0,0,0,2.16]"},      // the empty slot 4 repeats slot 3
      {6, 12.0, "[0,0,0,0,0,2.16,0]"},    // a drop is no burn
      {7, 22.0, "[0,0,0,0,0,2.16,0,3]"},  // 10 points in one slot: 4.8, capped
      {7, 23.0, "[0,0,0,0,0,2.16,0,3]"},  // a later reading replaces the slot's
  };
  for (const auto& [slot, used, rates] : readings) {
    writeFiveHour(used);
    // Each reading is taken 10 s into its slot.
    EXPECT_EQ(current(windowStart + slot * slotLength + 10, "rates"), rates) << "slot " << slot;
  }
  // The window start becomes windowStart + 1, and the snapshot time still falls in slot 7.
  writeFiveHour(23.0, fiveHourReset + 1);
  EXPECT_EQ(current(windowStart + 7 * slotLength + 10, "rates"), "[0,0,0,0,0,0,0,0]")
      << "a reset time one second later is a new window";
}

TEST_F(UsageCollectorTest, WindowFigures) {
  struct Case {
    double used;
    double resetsAt;
    double now;
    const char* usage;
    const char* time;
    std::size_t rateCount;
  };
  // usage is rounded to one decimal, and time is the share of the window elapsed: 9000 of 18000 s
  // is 50, which is slot 24, hence 25 rates.
  const Case cases[] = {
      {33.35, fiveHourReset, windowStart + 9000, "33.4", "50", 25},
      {50, fiveHourReset, fiveHourReset + 60, "50", "100", 48},  // past its reset: the last slot
      {50, fiveHourReset, windowStart - 60, "50", "0", 1},       // before its start: the first slot
      {50, 1e300, windowStart, "50", "0", 0},                    // no slot at all
  };
  for (const auto& c : cases) {
    writeFiveHour(c.used, c.resetsAt);
    auto payload = *snapshotAt(c.now).at("current").ifObject();
    EXPECT_EQ(jsonText(payload.at("usage")), c.usage);
    EXPECT_EQ(jsonText(payload.at("time")), c.time);
    EXPECT_EQ(payload.at("rates").ifArray()->size(), c.rateCount) << c.resetsAt;
  }
}

// One figure that rounds to infinity would make every later save of the
// widgets' data fail: readings near the largest double stay themselves.
TEST_F(UsageCollectorTest, ExtremeReadingsGiveFiniteFigures) {
  // The first reading is -used in slot 0 and the second is used in slot 1, so for positive values
  // the rise of 2 × used overflows to infinity; the rate is still capped at 3, and a drop still
  // gives 0.
  for (double used : {1e308, -1e308, std::numeric_limits<double>::max()}) {
    writeFiveHour(-used);
    (void)collector_.snapshot(windowStart + 10);
    writeFiveHour(used);
    auto payload = collector_.snapshot(windowStart + slotLength + 10);
    // Asserted so the figures below are only read from a payload that encodes.
    ASSERT_TRUE(payload.encoded()) << used;
    const auto& current = *payload.ifObject()->at("current").ifObject();
    EXPECT_EQ(jsonText(current.at("usage")), number(used));
    EXPECT_EQ(jsonText(current.at("rates")), used > 0 ? "[0,3]" : "[0,0]") << used;
  }
}

TEST_F(UsageCollectorTest, AHistoryThatCannotBeSavedIsLogged) {
  // A folder in the history file's place takes no file over it.
  std::filesystem::create_directories(files_.history / "in-the-way");
  std::vector<std::string> lines;
  UsageCollector collector(files_, [&lines](std::string_view line) { lines.emplace_back(line); });
  writeFiveHour(10);
  // The failed save does not stop the snapshot; it only reaches the log.
  EXPECT_EQ(jsonText(collector.snapshot(windowStart).ifObject()->at("available")), "true");
  // Exactly one line for the failed save, naming the history file.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("usage history not saved: ")) << lines[0];
  EXPECT_NE(lines[0].find("usage-history.json"), std::string::npos) << lines[0];
}

// Labels use a 12-hour clock: without the day they start with "Resets ", with it the weekday
// abbreviation and a comma. Noon reads 12:00pm and midnight 12:00am, and the half-hour offset of
// Asia/Kolkata moves 1:05am UTC to 6:35am.
TEST(ResetLabel, FormsInAFixedZone) {
  struct Case {
    double time;
    bool withDay;
    const char* zone;
    const char* label;
  };
  const Case cases[] = {
      {fiveHourReset, false, "UTC", "Resets 3:13am"},  // Wednesday 03:13 UTC
      {fiveHourReset, true, "UTC", "Wed, 3:13am"},
      {fiveHourReset, true, "America/New_York", "Tue, 10:13pm"},
      {1699920000 + 12 * 3600, false, "UTC", "Resets 12:00pm"},
      {1699920000, false, "UTC", "Resets 12:00am"},  // Tuesday midnight
      {1699920000 + 65 * 60, false, "Asia/Kolkata", "Resets 6:35am"},
  };
  for (const auto& c : cases) EXPECT_EQ(resetLabel(c.time, c.withDay, std::string(c.zone)), c.label) << c.time;
}

}  // namespace
}  // namespace dovel
