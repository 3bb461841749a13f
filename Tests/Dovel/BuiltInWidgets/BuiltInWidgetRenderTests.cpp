// The four built-in widget documents, shown in headless Chromium on a phone
// and a tablet in both orientations, fed and tapped as a viewer would.
// Screenshots land in DOVEL_WIDGET_SCREENSHOT_DIR for a person to look at.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>

#include "Dovel/BuiltInWidgets/WidgetHarness.hpp"

namespace dovel::test {
namespace {

// A string comes back unquoted and any other value as serialized JSON, so tests compare "[]" or
// "true" as text.
std::string text(const boost::json::value& value) {
  return value.is_string() ? std::string(value.as_string()) : boost::json::serialize(value);
}

// Finds the token's hex in the dark theme table; an unknown name gives text that no colour can
// equal, so the comparison fails visibly.
std::string darkHex(std::string_view token) {
  for (const auto& [name, hex] : DovelTheme::darkTokens()) {
    if (name == token) return hex;
  }
  return "no such token";
}

// Width and height from a PNG's header chunk.
std::pair<std::uint32_t, std::uint32_t> pngSize(const std::filesystem::path& file) {
  auto bytes = readText(file);
  // The PNG signature puts "PNG" at bytes 1 to 3, and the header chunk keeps the width at byte 16
  // and the height at byte 20; a file too short to reach them gives {0, 0}, which fails the size
  // check.
  if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {0, 0};
  // Reads four bytes big-endian: 00 00 01 86 gives 390.
  auto word = [&](std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
  };
  return {word(16), word(20)};
}

class BuiltInWidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto chromium = chromiumProgram();
    // Without Chromium the test is skipped rather than failed; harness_ is optional so it can be
    // built here from the path found.
    if (!chromium) GTEST_SKIP() << "chromium is not installed; scripts/setup installs it";
    harness_.emplace(*chromium);
  }

  // Fails on anything every run must satisfy, and hands the report on.
  boost::json::object cleanRun(const std::string& resource, const HarnessSetup& setup,
                               const std::optional<std::filesystem::path>& png = std::nullopt) {
    auto report = harness_->report(resource, setup, png);
    // The "harness" key appears only when Chromium's output held no report, and its text then
    // carries Chromium's error output.
    EXPECT_FALSE(report.contains("harness")) << text(report["harness"]);
    EXPECT_EQ(text(report["errors"]), "[]");
    EXPECT_EQ(text(report["done"]), "true") << "the harness did not finish its steps";
    return report;
  }

  std::optional<WidgetHarness> harness_;
};

struct RenderCase {
  const char* resource;
  Screen screen;
  const char* payloads;
  std::vector<std::string> taps;
};

const char* kSystemSample =
    R"([{"available":true,"cpu":23.4,"mem":61.2,"gpu":12.3,"temp":54.6,"thermal":{"level":1,"state":"moderate"}}])";

// Each of the four widgets on each of four screens makes sixteen cases.
std::vector<RenderCase> renderCases() {
  std::vector<RenderCase> cases;
  for (auto screen : {kPhonePortrait, kPhoneLandscape, kTabletPortrait, kTabletLandscape}) {
    // The interactive widget taps #bird, the combo widget is fed one system sample with no taps,
    // and the apps widget taps every .tile.
    cases.push_back({"interactive-widget", screen, "[]", {"#bird"}});
    cases.push_back({"combo-widget", screen, kSystemSample, {}});
    // Every step of the tour, and round to the first again.
    cases.push_back(
        {"tutorial-widget", screen, R"([{"title":"hello","value":42}])", std::vector<std::string>(8, "#next")});
    cases.push_back({"apps-widget", screen, "[]", {".tile"}});
  }
  return cases;
}

void PrintTo(const RenderCase& c, std::ostream* out) { *out << c.resource << " on " << c.screen.name; }

class RenderTest : public BuiltInWidgetTest, public ::testing::WithParamInterface<RenderCase> {};

// No script error, ready() called, and text on the glass clear of the notch
// and side bands, at rest and after every tap; the screenshot shows the end.
TEST_P(RenderTest, PaintsCleanly) {
  const auto& c = GetParam();
  // One screenshot for each widget and screen, such as apps-widget-PhoneLandscape.png.
  auto png =
      std::filesystem::path(DOVEL_WIDGET_SCREENSHOT_DIR) / (std::string(c.resource) + "-" + c.screen.name + ".png");
  auto report = cleanRun(c.resource, {c.screen, c.payloads, c.taps, 6000}, png);
  EXPECT_GE(report["ready"].to_number<int>(), 1) << "the widget never called ready()";
  EXPECT_EQ(text(report["misplaced"]), "[]");
  std::pair<std::uint32_t, std::uint32_t> expected(c.screen.width, c.screen.height);
  // The screenshot has to match the screen's width and height, which shows the window took the
  // screen's size.
  EXPECT_EQ(pngSize(png), expected);
}

// gtest names allow only letters, digits and underscores, so hyphens are dropped:
// interactive-widget on PhonePortrait becomes interactivewidgetPhonePortrait.
INSTANTIATE_TEST_SUITE_P(BuiltIns, RenderTest, ::testing::ValuesIn(renderCases()),
                         [](const ::testing::TestParamInfo<RenderCase>& info) {
                           std::string name = info.param.resource;
                           std::erase(name, '-');
                           return name + info.param.screen.name;
                         });

TEST_F(BuiltInWidgetTest, TapDemoRingsOnTapAndPulsesOnEveryHeartbeat) {
  // Twelve seconds of virtual time are enough for at least two heartbeats after the tap.
  auto report = cleanRun("interactive-widget", {kPhonePortrait, "[]", {"#bird"}, 12000});
  // The first pulse is the tap's ring, and the rest are heartbeats numbered from 1.
  const auto& pulses = report["pulses"].as_array();
  ASSERT_FALSE(pulses.empty());
  EXPECT_EQ(text(pulses.front()), R"({"source":"tap-demo","ring":true})");
  std::vector<std::string> beats;
  for (std::size_t i = 1; i < pulses.size(); ++i) beats.push_back(text(pulses[i]));
  ASSERT_GE(beats.size(), 2U) << "twelve seconds on screen give at least two heartbeats";
  EXPECT_EQ(beats[0], R"({"source":"tap-demo","beat":1})");
  EXPECT_EQ(beats[1], R"({"source":"tap-demo","beat":2})");
}

TEST_F(BuiltInWidgetTest, AppsTilesTriggerTheirActionsInOrder) {
  // One ".tile" click hits every tile in document order, so the triggers arrive in the tiles'
  // order, each with empty args and no pulse.
  auto report = cleanRun("apps-widget", {kPhoneLandscape, "[]", {".tile"}});
  std::vector<std::string> actions;
  for (const auto& trigger : report["triggers"].as_array()) {
    EXPECT_EQ(text(trigger.as_object().at("args")), "{}");
    actions.push_back(text(trigger.as_object().at("actionId")));
  }
  EXPECT_EQ(actions, (std::vector<std::string>{"open_messages", "open_mail", "open_stocks", "open_voicememos",
                                               "open_reminders", "open_notes"}));
  EXPECT_TRUE(report["pulses"].as_array().empty());
}

// The computer says which tiles have nothing to open: those are dimmed, and
// a tap on one says so instead of asking for a launch that cannot happen.
TEST_F(BuiltInWidgetTest, AppsDimsTilesWithNothingToOpenAndTriggersOnlyTheOthers) {
  // Stocks and Messages are marked as having nothing to open; ".stocks" is tapped alone first, and
  // then every tile.
  auto report =
      cleanRun("apps-widget", {kPhonePortrait,
                               R"([{"openable":{"open_stocks":false,"open_messages":false,"open_mail":true}}])",
                               {".stocks", ".tile"}});
  std::vector<std::string> actions;
  for (const auto& trigger : report["triggers"].as_array()) actions.push_back(text(trigger.as_object().at("actionId")));
  // The dimmed Messages and Stocks send no trigger, and tiles left out of the map (Voice Memos,
  // Reminders, Notes) still trigger like Mail.
  EXPECT_EQ(actions, (std::vector<std::string>{"open_mail", "open_voicememos", "open_reminders", "open_notes"}));
  const auto& snapshots = report["snapshots"].as_array();
  ASSERT_GE(snapshots.size(), 2U);
  EXPECT_EQ(text(snapshots[1].at("texts").at("status")), "Nothing on your computer opens Stocks.");
}

// Fields the computer does not expose arrive as null and read as a dash;
// payloads of the wrong shape show dashes too, without a script error.
TEST_F(BuiltInWidgetTest, SystemShowsDashesForWhatTheComputerDoesNotExpose) {
  struct Case {
    const char* payload;
    std::array<const char*, 4> figures;  // cpu, gpu, ram, temp
    const char* glowToken;
  };
  // Figures are rounded (23.4 gives 23, 54.6 gives 55, 99.5 gives 100); the glow is green at level
  // 0, crimson at 3 or 9, and navy when the level is missing or not a number.
  const std::vector<Case> cases{
      {R"({"available":true,"cpu":23.4,"mem":61.2,"gpu":12.3,"temp":54.6,"thermal":{"level":0,"state":"nominal"}})",
       {"23", "12", "61", "55"},
       "--dovel-green"},
      {R"({"available":true,"cpu":99.5,"mem":100,"gpu":0,"temp":101,"thermal":{"level":3,"state":"critical"}})",
       {"100", "0", "100", "101"},
       "--dovel-crimson"},
      {R"({"available":true,"cpu":5,"mem":40,"gpu":null,"temp":null,"thermal":null})",
       {"5", "—", "40", "—"},
       "--dovel-navy"},
      {R"({"available":true,"cpu":5,"mem":40})", {"5", "—", "40", "—"}, "--dovel-navy"},
      {R"({"available":true,"cpu":"busy","mem":40,"thermal":{"level":"hot"}})", {"—", "—", "40", "—"}, "--dovel-navy"},
      {R"({"available":true,"cpu":1,"mem":2,"thermal":{"level":9,"state":"critical"}})",
       {"1", "—", "2", "—"},
       "--dovel-crimson"},
      {R"({"available":false,"cpu":0,"mem":0})", {"—", "—", "—", "—"}, "--dovel-navy"},
      {"null", {"—", "—", "—", "—"}, "--dovel-navy"},
      {R"([1,2])", {"—", "—", "—", "—"}, "--dovel-navy"},
      {R"("text")", {"—", "—", "—", "—"}, "--dovel-navy"},
  };
  std::string payloads = "[";
  // A comma goes before each payload once the text holds more than the opening bracket, giving one
  // JSON array.
  for (const auto& c : cases) payloads += std::string(payloads.size() > 1 ? "," : "") + c.payload;
  payloads += "]";

  auto report = cleanRun("combo-widget", {kPhonePortrait, payloads, {}, 6000});
  const auto& snapshots = report["snapshots"].as_array();
  // Each payload leaves one snapshot, so snapshot i belongs to case i.
  ASSERT_EQ(snapshots.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& shown = snapshots[i].as_object();
    const auto& texts = shown.at("texts").as_object();
    std::array<std::string, 4> figures{text(texts.at("cpu")), text(texts.at("gpu")), text(texts.at("ram")),
                                       text(texts.at("temp"))};
    EXPECT_EQ(figures[0], cases[i].figures[0]) << cases[i].payload;
    EXPECT_EQ(figures[1], cases[i].figures[1]) << cases[i].payload;
    EXPECT_EQ(figures[2], cases[i].figures[2]) << cases[i].payload;
    EXPECT_EQ(figures[3], cases[i].figures[3]) << cases[i].payload;
    // The glow is compared with the token's dark hex because the harness applies the dark theme.
    EXPECT_EQ(text(shown.at("glow")), darkHex(cases[i].glowToken)) << cases[i].payload;
  }
}

TEST_F(BuiltInWidgetTest, TutorialShowsPushedDataAsTextAndChirps) {
  // Six "next" taps reach the step where #chirp is tapped.
  std::vector<std::string> toTheTapsStep(6, "#next");
  toTheTapsStep.push_back("#chirp");
  auto report = cleanRun("tutorial-widget", {kPhonePortrait, R"([{"html":"<b>bold</b>"}])", toTheTapsStep});
  const auto& last = report["snapshots"].as_array().back().as_object().at("texts").as_object();
  // The pushed HTML shows as its JSON text and is not rendered as markup.
  EXPECT_EQ(text(last.at("sample")), R"({"html":"<b>bold</b>"})");
  // Exactly one pulse is expected: the chirp's ring.
  EXPECT_EQ(text(report["pulses"]), R"([{"source":"tutorial","ring":true}])");
}

}  // namespace
}  // namespace dovel::test
