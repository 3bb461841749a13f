// A new user's whole path through the built programs, driven from outside:
// Dovel under an X server with trayer as the tray host, worked with the
// keyboard, clicks and its tray menu; the pairing code read from a window
// grab; a device made of the project's device-side clients; an agent played
// by the reference MCP client through the entry Dovel registered; the
// `dovel` link Dovel made. Listens on the fixed ports 8443 and 8444.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

#include "DovelKit/JSON/RecordCoding.hpp"
#include "DovelKit/Models/PairingPayload.hpp"
#include "DovelKit/Net/DataStreamClient.hpp"
#include "DovelKit/Net/DovelClient.hpp"
#include "support/Dovel/DesktopSession.hpp"
#include "support/Dovel/Ports.hpp"
#include "support/Dovel/TestDevice.hpp"
#include "support/Eventually.hpp"

namespace dovel::test {
namespace {

constexpr int devicePort = 8443;
constexpr int adminPort = 8444;

// One widget's live data as a device's stream delivers it, read on a thread
// of its own until the object goes.
class DataWatch {
 public:
  DataWatch(const TestDevice& device, std::string widgetId)
      : thread_([this, widgetId = std::move(widgetId),
                 client = DataStreamClient(device.baseURL(), device.fingerprint(), device.sessionToken(), nullptr,
                                           std::chrono::seconds(5))](std::stop_token stop) {
          while (!stop.stop_requested()) {
            (void)client.stream(
                widgetId,
                [this](const JSONValue& value) {
                  auto text = encodeJSON(value);
                  std::lock_guard lock(mutex_);
                  values_.push_back(text ? *text : "?");
                },
                stop);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the hub went away: try again
          }
        }) {}

  // Waits until the stream has delivered exactly this JSON text.
  bool received(const std::string& text) const {
    return eventually([&] {
      std::lock_guard lock(mutex_);
      return std::find(values_.begin(), values_.end(), text) != values_.end();
    });
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> values_;
  std::jthread thread_;
};

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fixedPortsFree()); }

  [[nodiscard]] std::filesystem::path home() const { return desktop.home.root() / "home"; }
  [[nodiscard]] std::filesystem::path agentFile() const { return home() / ".claude.json"; }
  [[nodiscard]] std::filesystem::path link() const { return home() / ".local" / "bin" / "dovel"; }
  [[nodiscard]] std::filesystem::path settingsFile() const {
    return desktop.home.root() / "config" / "Dovel" / "Dovel.conf";
  }
  [[nodiscard]] static std::string contentsOf(const std::filesystem::path& file) {
    std::ostringstream text;
    text << std::ifstream(file).rdbuf();
    return text.str();
  }

  // Reads the pairing code off the main window: grabs it, enlarged, and
  // decodes the grab with zbarimg until a pairing link comes out.
  std::optional<PairingPayload> scanPairingCode() {
    const auto grab = desktop.home.work() / "main-window.ppm";
    std::optional<PairingPayload> payload;
    eventually(
        [&] {
          const auto window = desktop.mainWindow();
          if (!window || !desktop.windows.grab(*window, grab, 3)) return false;
          auto text = outputOf("zbarimg --raw -q " + grab.string() + " 2>/dev/null");
          while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
          if (auto decoded = PairingPayload::fromQRString(text)) payload = std::move(*decoded);
          return payload.has_value();
        },
        std::chrono::seconds(30));
    return payload;
  }

  // Whether one grab of the main window holds a readable pairing code.
  bool showsPairingCode() {
    const auto grab = desktop.home.work() / "main-window.ppm";
    const auto window = desktop.mainWindow();
    if (!window || !desktop.windows.grab(*window, grab, 3)) return false;
    auto text = outputOf("zbarimg --raw -q " + grab.string() + " 2>/dev/null");
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return PairingPayload::fromQRString(text).hasValue();
  }

  // The agent's turn: the reference MCP client starts the entry Dovel wrote
  // into the agent's file and calls `tool`; the answer's text, or nothing
  // when the tool failed.
  std::optional<std::string> askAgent(const std::string& tool, const std::string& arguments) {
    auto env = desktop.home.environment();
    CLIProcess agent({DOVEL_AGENT_SCRIPT, agentFile().string(), tool, arguments}, env, desktop.home.work(), false,
                     DOVEL_NODE_PROGRAM);
    auto result = agent.finish();
    if (result.status != 0) {
      ADD_FAILURE() << tool << " " << arguments << ": " << result.err;
      return std::nullopt;
    }
    return result.out;
  }

  // The person at a terminal: the `dovel` command through the link Dovel
  // made, with nothing but a fresh login's environment.
  CLIResult dovel(const std::vector<std::string>& arguments) {
    auto env = desktop.home.environment();
    env["PATH"] = link().parent_path().string() + ":/usr/bin:/bin";
    CLIProcess command(arguments, env, desktop.home.work(), false, link());
    return command.finish();
  }

  [[nodiscard]] bool settingsSay(const std::string& line) const {
    return contentsOf(settingsFile()).find(line) != std::string::npos;
  }
  [[nodiscard]] bool agentRegistered() const { return contentsOf(agentFile()).find("\"dovel\"") != std::string::npos; }

  // Does what a user does until its effect shows (a view that has just come
  // on screen may not take the first press): at most a few tries, each
  // given a few seconds.
  template <class Action, class Effect>
  static bool untilItShows(Action action, Effect effect) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      action();
      if (eventually(effect, std::chrono::seconds(4))) return true;
    }
    return false;
  }

  // Opens the root view's settings menu with a click on its button and
  // chooses the item `steps` down with the keyboard.
  void chooseFromSettingsMenu(int steps) {
    desktop.clickInMainWindow(settingsButtonX, settingsButtonY);
    std::string keys;
    for (int i = 0; i < steps; ++i) keys += "Down ";
    desktop.pressInMainWindow(keys + "Return");
  }

  // Where things sit in the main window, for the clicks a keyboard cannot do.
  static constexpr int settingsButtonX = 388;
  static constexpr int settingsButtonY = 20;

  static bool accent(std::uint32_t rgb) { return rgb == 0xC2143A || rgb == 0xE0435C; }  // light, dark

  // Clicks "Got it" on the root view's hint: the accent bubble hanging from
  // the settings button, its button at its bottom-left corner.
  void clickGotIt() {
    const auto window = desktop.mainWindow();
    if (!window) return;
    const auto shown = desktop.windows.pixels(*window);
    int left = shown.width, bottom = -1;
    for (int y = 40; y < std::min(300, shown.height); ++y) {
      for (int x = 140; x < shown.width; ++x) {
        if (!accent(shown.at(x, y))) continue;
        left = std::min(left, x);
        bottom = std::max(bottom, y);
      }
    }
    if (bottom > 0) desktop.clickInMainWindow(left + 34, bottom - 21);
  }

  // What the main window shows once it has stopped moving: two grabs in a
  // row alike. Nothing while it keeps changing or cannot be read.
  std::optional<XWindowTree::Pixels> stillMainWindow() {
    std::optional<XWindowTree::Pixels> still;
    eventually(
        [&] {
          const auto window = desktop.mainWindow();
          if (!window) return false;
          auto first = desktop.windows.pixels(*window);
          std::this_thread::sleep_for(std::chrono::milliseconds(60));  // beyond a frame of any animation
          auto second = desktop.windows.pixels(*window);
          if (first.rgb.empty() || first.rgb != second.rgb) return false;
          still = std::move(second);
          return true;
        },
        std::chrono::seconds(10));
    return still;
  }

  // The tools page's selection pill, found in the window as a person finds
  // it: the first band, from the top, of rows whose accent colour spans a
  // tab's width, centred on the same column. Its centre
  // and width, or nothing while no such band is on screen.
  struct Pill {
    int centreX = 0;
    int centreY = 0;
    int width = 0;
  };
  static std::optional<Pill> toolsPill(const XWindowTree::Pixels& shown) {
    int top = -1, centre = 0, width = 0;
    for (int y = 0; y < shown.height / 2; ++y) {
      // The span from the row's first accent pixel to its last, solid at
      // both ends: the tab's white title, 4 in from them, cuts through the
      // middle rows, a longer title more of them.
      int first = -1, last = -1, filled = 0;
      for (int x = 0; x < shown.width; ++x) {
        if (!accent(shown.at(x, y))) continue;
        if (first < 0) first = x;
        last = x;
        ++filled;
      }
      const int start = first;
      const bool solidEnds =
          first >= 0 && last - first >= 6 && accent(shown.at(first + 2, y)) && accent(shown.at(last - 2, y));
      const int length = solidEnds && 4 * filled >= last - first + 1 ? last - first + 1 : 0;
      const bool tabSized = length >= 50 && length <= 150;
      if (tabSized && top >= 0 && std::abs(start + length / 2 - centre) <= 2) {
        width = std::max(width, length);
        continue;
      }
      if (top >= 0 && y - top >= 16) return Pill{centre, (top + y) / 2, width};
      top = tabSized ? y : -1;
      centre = start + length / 2;
      width = length;
    }
    return std::nullopt;
  }

  // The tools page's tabs as they stand: four equal cells across the page
  // (28 in from each side, in a bar of 4 inside and 4 between them); the
  // chosen one is the cell the pill covers. Nothing while no pill covers a
  // cell: another page, or one still moving.
  static constexpr std::array<const char*, 4> toolsTabNames = {"Library", "CLI", "Claude Code", "Codex"};
  struct ToolsTabs {
    Pill pill;
    int cellWidth = 0;
    int chosen = 0;
    [[nodiscard]] int centreX(int index) const { return pill.centreX + (index - chosen) * (cellWidth + 4); }
  };
  static std::optional<ToolsTabs> toolsTabs(const XWindowTree::Pixels& shown) {
    const auto pill = toolsPill(shown);
    const int count = static_cast<int>(toolsTabNames.size());
    const int cellWidth = (shown.width - 2 * 28 - 2 * 4 - (count - 1) * 4) / count;
    if (!pill || std::abs(pill->width - cellWidth) > 3) return std::nullopt;
    const int firstCentre = 28 + 4 + cellWidth / 2;
    const double at = double(pill->centreX - firstCentre) / (cellWidth + 4);
    const int chosen = static_cast<int>(std::lround(at));
    if (chosen < 0 || chosen >= count || std::abs(at - chosen) * (cellWidth + 4) > 3) return std::nullopt;
    return ToolsTabs{*pill, cellWidth, chosen};
  }

  // The tools page's tabs once the window stands still and shows them,
  // within `timeout`.
  std::optional<ToolsTabs> stillToolsTabs(std::chrono::milliseconds timeout) {
    std::optional<ToolsTabs> tabs;
    eventually(
        [&] {
          const auto shown = stillMainWindow();
          tabs = shown ? toolsTabs(*shown) : std::nullopt;
          return tabs.has_value();
        },
        timeout);
    return tabs;
  }

  // Chooses the tools page's tab at `index` with a click, as a person does:
  // on the page once it stands still, aimed from the tab it shows chosen,
  // and then watched until the choice has moved. A click that chose another
  // tab fails the test by that tab's name; one that chose nothing (the page
  // was not taking clicks yet) is tried again.
  bool chooseToolsTab(int index) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      const auto before = stillToolsTabs(std::chrono::seconds(20));
      if (!before) {
        ADD_FAILURE() << "no tools page with a chosen tab stands still in the main window";
        return false;
      }
      if (before->chosen == index) return true;
      desktop.clickInMainWindow(before->centreX(index), before->pill.centreY);
      std::optional<ToolsTabs> after;
      eventually(
          [&] {
            after = stillToolsTabs(std::chrono::seconds(4));
            return after && after->chosen != before->chosen;
          },
          std::chrono::seconds(4));
      if (!after || after->chosen == before->chosen) continue;
      if (after->chosen == index) return true;
      ADD_FAILURE() << "the click meant for " << toolsTabNames.at(index) << " chose " << toolsTabNames.at(after->chosen)
                    << " (" << toolsTabNames.at(before->chosen) << " was chosen before it)";
      return false;
    }
    ADD_FAILURE() << "five clicks on " << toolsTabNames.at(index) << " chose nothing";
    return false;
  }

  // Asks the device's hub to run the action until it runs or `attempts` are spent.
  bool actionRuns(const TestDevice& device, const std::string& widgetId, int attempts) {
    for (int i = 0; i < attempts; ++i) {
      if (device.client().invokeAction(widgetId, "note", JSONValue(JSONValue::Object{{"mood", JSONValue("sunny")}})))
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(600));  // beyond the hub's pace for one widget
    }
    return false;
  }

  DesktopSession desktop{"1280x1024x24"};
};

TEST_F(EndToEnd, ANewUserPairsPublishesFeedsAndComesBackToItAll) {
  // The command-line link goes into the first writable of /usr/local/bin and
  // ~/.local/bin; only the latter may be written by a test.
  if (::access("/usr/local/bin", W_OK) == 0) {
    GTEST_SKIP() << "/usr/local/bin is writable: run this test through Tests/support/run-isolated";
  }
  ASSERT_TRUE(eventually([&] { return desktop.trayReady(); })) << "trayer is up";

  // Launch: the tray icon, the main window with onboarding, no hub yet.
  auto app = desktop.launch();
  ASSERT_TRUE(eventually([&] { return desktop.trayIcon().has_value(); })) << app->errorText();
  ASSERT_TRUE(eventually([&] { return desktop.mainWindow().has_value(); })) << "the main window opens at launch";
  EXPECT_FALSE(accepts(adminPort)) << "the hub waits for onboarding";

  // Welcome: Return presses "Get started"; the hub starts.
  desktop.pressInMainWindow("Return");
  ASSERT_TRUE(eventually([] { return accepts(devicePort) && accepts(adminPort); })) << app->errorText();

  // Pairing page: the code in the window pairs a device.
  auto payload = scanPairingCode();
  ASSERT_TRUE(payload) << "the pairing page shows a readable pairing code";
  EXPECT_EQ(payload->port, devicePort);
  const std::string fingerprint = payload->certFingerprint;
  TestDevice device("https://" + payload->host + ":" + std::to_string(payload->port), fingerprint,
                    payload->pairingToken, "desk-1");
  ASSERT_TRUE(device.paired()) << "the device pairs with the scanned token";
  ASSERT_TRUE(device.connect()) << "its control channel opens";

  // Tools page (reached by itself after the pairing): choosing the agent's
  // tab registers the MCP server in the agent's file; Return ("Install")
  // ends onboarding.
  ASSERT_TRUE(chooseToolsTab(2)) << "Claude Code is chosen";
  ASSERT_TRUE(eventually([&] { return agentRegistered(); }))
      << "choosing Claude Code registers the MCP server in " << agentFile();
  ASSERT_TRUE(
      untilItShows([&] { desktop.pressInMainWindow("Return"); }, [&] { return settingsSay("dovel.didOnboard=true"); }))
      << contentsOf(settingsFile());

  // The root view's one-time hint goes with "Got it".
  ASSERT_TRUE(untilItShows([&] { clickGotIt(); }, [&] { return settingsSay("dovel.didShowWidgetHint=true"); }))
      << contentsOf(settingsFile());

  // The agent publishes a widget through the registered entry and gives it an action.
  const auto published = askAgent("publish_widget", R"({"name":"Weather","html":"<p>weather</p>"})");
  ASSERT_TRUE(published);
  const auto idStart = published->find("Widget id: ");
  ASSERT_NE(idStart, std::string::npos) << *published;
  const std::string weather = published->substr(idStart + 11, 36);
  const auto script = desktop.home.work() / "note.sh";
  const auto noted = desktop.home.work() / "noted";
  std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$DOVEL_ARGS\" > '" << noted.string() << "'\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  ASSERT_TRUE(askAgent("register_action", R"({"widgetId":")" + weather +
                                              R"(","actionId":"note","capability":{"type":"run-script","path":")" +
                                              script.string() + R"("}})"));

  // Not allowed yet: the hub refuses. Return presses "Allow" in the consent
  // sheet that comes up, and the device's tap runs the script.
  EXPECT_FALSE(actionRuns(device, weather, 1)) << "an action runs only once allowed";
  ASSERT_TRUE(
      untilItShows([&] { desktop.pressInMainWindow("Return"); }, [&] { return actionRuns(device, weather, 1); }))
      << "Allow in the consent sheet lets the action run";
  ASSERT_TRUE(eventually([&] { return contentsOf(noted) == R"({"mood":"sunny"})"; })) << contentsOf(noted);

  // The settings menu's "CLI" links `dovel` into the home's bin folder; it
  // publishes a second widget, and both get live data.
  ASSERT_TRUE(untilItShows([&] { chooseFromSettingsMenu(6); }, [&] { return std::filesystem::is_symlink(link()); }))
      << "CLI links " << link();
  EXPECT_EQ(std::filesystem::read_symlink(link()), buildBin() / "dovel-cli");
  std::ofstream(desktop.home.work() / "clock.html") << "<p>clock</p>";
  const auto clockPublished = dovel({"publish", "clock.html", "--name", "Clock"});
  ASSERT_EQ(clockPublished.status, 0) << clockPublished.err;
  auto listed = device.client().widgetList();
  ASSERT_TRUE(listed);
  std::string clock;
  for (const auto& widget : listed->widgets) {
    if (widget.name == "Clock") clock = widget.id;
  }
  ASSERT_FALSE(clock.empty()) << "the device lists the widget published with dovel";
  DataWatch weatherData(device, weather);
  DataWatch clockData(device, clock);
  ASSERT_TRUE(askAgent("push_data", R"({"id":")" + weather + R"(","data":{"sky":"clear"}})"));
  EXPECT_EQ(dovel({"data", "Clock", R"({"value":"12:00"})"}).status, 0);
  EXPECT_TRUE(weatherData.received(R"({"sky":"clear"})"));
  EXPECT_TRUE(clockData.received(R"({"value":"12:00"})"));

  // Bringing a widget forward reaches the device's control channel, from
  // the command line and from the agent alike. (A device connects again
  // whenever its channel has ended, as the viewer does.)
  auto stayConnected = [&] { return !device.ended() || device.connect(); };
  ASSERT_TRUE(stayConnected());
  EXPECT_EQ(dovel({"active", "Clock"}).status, 0);
  EXPECT_TRUE(device.received(R"({"type":"setActiveWidget","id":")" + clock + R"("})"))
      << ::testing::PrintToString(device.messages());
  ASSERT_TRUE(askAgent("set_active_widget", R"({"id":")" + weather + R"("})"));
  EXPECT_TRUE(device.received(R"({"type":"setActiveWidget","id":")" + weather + R"("})"))
      << ::testing::PrintToString(device.messages());

  // Offline: the device is told, the ports close; online again, it reconnects.
  ASSERT_TRUE(stayConnected());
  ASSERT_TRUE(untilItShows([&] { chooseFromSettingsMenu(1); }, [] { return !accepts(devicePort); }))
      << "Online switched off closes the device port";
  EXPECT_TRUE(device.received(R"({"type":"offline"})")) << ::testing::PrintToString(device.messages());
  EXPECT_TRUE(closesSoon(adminPort));
  ASSERT_TRUE(untilItShows([&] { chooseFromSettingsMenu(1); }, [] { return accepts(devicePort); }))
      << "Online switched on opens it again";
  EXPECT_TRUE(eventually([] { return accepts(adminPort); }));
  EXPECT_TRUE(device.connect()) << "the device comes back";

  // Quit from the tray, start again: everything is as it was.
  desktop.chooseFromTrayMenu(4);  // "Quit Dovel"
  EXPECT_EQ(app->finish().status, 0);
  EXPECT_TRUE(closesSoon(devicePort));
  device.disconnect();
  app = desktop.launch();
  ASSERT_TRUE(eventually([] { return accepts(devicePort) && accepts(adminPort); })) << app->errorText();
  EXPECT_TRUE(device.connect()) << "the pairing and the pinned certificate hold across launches";
  auto envelope = device.client().data(weather);
  ASSERT_TRUE(envelope);
  EXPECT_EQ(*encodeJSON(envelope->data), R"({"sky":"clear"})");
  envelope = device.client().data(clock);
  ASSERT_TRUE(envelope);
  EXPECT_EQ(*encodeJSON(envelope->data), R"({"value":"12:00"})");
  const auto agentList = askAgent("list_widgets", "{}");
  ASSERT_TRUE(agentList) << "the agent's entry still holds a valid write token";
  EXPECT_NE(agentList->find("Weather"), std::string::npos);
  const auto cliList = dovel({"list"});
  EXPECT_EQ(cliList.status, 0) << cliList.err;
  EXPECT_NE(cliList.out.find("Clock"), std::string::npos) << cliList.out;
  EXPECT_TRUE(actionRuns(device, weather, 3)) << "the consent holds";

  desktop.chooseFromTrayMenu(4);  // "Quit Dovel"
  EXPECT_EQ(app->finish().status, 0);
}

TEST_F(EndToEnd, AfterARelaunchASecondDevicePairsThroughThePairTile) {
  ASSERT_TRUE(eventually([&] { return desktop.trayReady(); })) << "trayer is up";
  auto app = desktop.launch();
  ASSERT_TRUE(eventually([&] { return desktop.mainWindow().has_value(); })) << app->errorText();

  // Onboarding with a first device; the tools page's Return finishes it.
  desktop.pressInMainWindow("Return");
  ASSERT_TRUE(eventually([] { return accepts(devicePort) && accepts(adminPort); })) << app->errorText();
  auto payload = scanPairingCode();
  ASSERT_TRUE(payload);
  TestDevice first("https://" + payload->host + ":" + std::to_string(payload->port), payload->certFingerprint,
                   payload->pairingToken, "desk-1");
  ASSERT_TRUE(first.paired());
  ASSERT_TRUE(
      untilItShows([&] { desktop.pressInMainWindow("Return"); }, [&] { return settingsSay("dovel.didOnboard=true"); }))
      << contentsOf(settingsFile());
  ASSERT_TRUE(untilItShows([&] { clickGotIt(); }, [&] { return settingsSay("dovel.didShowWidgetHint=true"); }));

  // Quit from the tray and start again: the stored device is read after the window shows.
  desktop.chooseFromTrayMenu(4);  // "Quit Dovel"
  EXPECT_EQ(app->finish().status, 0);
  EXPECT_TRUE(closesSoon(devicePort));
  app = desktop.launch();
  ASSERT_TRUE(eventually([] { return accepts(devicePort) && accepts(adminPort); })) << app->errorText();
  ASSERT_TRUE(first.connect()) << "the first device comes back";
  ASSERT_TRUE(eventually([&] { return !showsPairingCode(); })) << "with a device paired, no sheet is forced";

  // "+ Pair", the tile after the device's in the strip, shows a code the second device pairs with.
  constexpr int pairTileX = 20 + 150 + 12 + 75;
  constexpr int pairTileY = 53 + 16 + 60;
  ASSERT_TRUE(
      untilItShows([&] { desktop.clickInMainWindow(pairTileX, pairTileY); }, [&] { return showsPairingCode(); }))
      << "the pairing sheet shows its code, not a success nobody had";
  payload = scanPairingCode();
  ASSERT_TRUE(payload);
  TestDevice second("https://" + payload->host + ":" + std::to_string(payload->port), payload->certFingerprint,
                    payload->pairingToken, "desk-2");
  ASSERT_TRUE(second.paired()) << "the second device pairs with the code on screen";
  ASSERT_TRUE(second.connect());
  EXPECT_TRUE(eventually([&] { return !showsPairingCode(); })) << "the sheet turns to its success";

  desktop.chooseFromTrayMenu(4);  // "Quit Dovel"
  EXPECT_EQ(app->finish().status, 0);
}

// The consent sheet worked with the keyboard alone, in a launch past
// onboarding with one device paired from the window's code: Tab goes round
// the sheet's two buttons and Space presses "Not now"; Return is "Allow" and
// Escape "Not now". Each answer shows in which of two widgets' actions the
// hub then runs for the device.
TEST_F(EndToEnd, TheConsentSheetIsAnsweredWithTabSpaceReturnAndEscape) {
  std::filesystem::create_directories(settingsFile().parent_path());
  std::ofstream(settingsFile()) << "[General]\ndovel.didOnboard=true\ndovel.didShowWidgetHint=true\n";
  auto app = desktop.launch();
  ASSERT_TRUE(eventually([] { return accepts(devicePort) && accepts(adminPort); })) << app->errorText();
  auto payload = scanPairingCode();
  ASSERT_TRUE(payload) << "the forced pairing sheet shows a readable pairing code";
  TestDevice device("https://" + payload->host + ":" + std::to_string(payload->port), payload->certFingerprint,
                    payload->pairingToken, "desk-keys");
  ASSERT_TRUE(device.paired());

  // The sheet dims the whole window, the header too, which nothing else darkens.
  const auto headerLight = [&] {
    const auto window = desktop.mainWindow();
    if (!window) return 0.0;
    const auto shown = desktop.windows.pixels(*window);
    double sum = 0;
    int count = 0;
    for (int y = 4; y < std::min(48, shown.height); ++y) {
      for (int x = 0; x < shown.width; ++x, ++count) {
        const auto rgb = shown.at(x, y);
        sum += ((rgb >> 16) & 0xFF) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF);
      }
    }
    return count ? sum / count : 0.0;
  };
  const double undimmed = headerLight();
  // The sheet opens by itself, so for its first moment it takes no key and
  // its answers wait, dimmed; it takes keys once "Allow" shows its fill in
  // the full accent.
  const auto allowLit = [&] {
    const auto window = desktop.mainWindow();
    if (!window) return false;
    const auto shown = desktop.windows.pixels(*window);
    int accent = 0;
    for (int y = 0; y < shown.height; ++y) {
      for (int x = 0; x < shown.width; ++x) {
        const auto rgb = shown.at(x, y);
        const int red = (rgb >> 16) & 0xFF, green = (rgb >> 8) & 0xFF, blue = rgb & 0xFF;
        if (std::abs(red - 194) < 16 && std::abs(green - 20) < 16 && std::abs(blue - 58) < 16) ++accent;
      }
    }
    return accent > 1200;  // a button's face; the check mark beside each action is a tenth of it
  };
  const auto sheetUp = [&] {
    return eventually([&] { return headerLight() < 0.9 * undimmed; }) && eventually(allowLit);
  };

  auto token = contentsOf(desktop.home.tokenFile());
  while (!token.empty() && std::isspace(static_cast<unsigned char>(token.back()))) token.pop_back();
  const DovelClient admin("http://127.0.0.1:" + std::to_string(adminPort), std::nullopt, token, nullptr);
  // Two widgets whose action leaves a file of the widget's name; the sheet asks about the first.
  const auto publishPair = [&](const std::string& first, const std::string& second) {
    std::pair<std::string, std::string> ids;
    for (auto [name, id] : {std::pair{first, &ids.first}, std::pair{second, &ids.second}}) {
      const auto script = desktop.home.work() / (name + ".sh");
      std::ofstream(script) << "#!/bin/sh\ntouch '" << (desktop.home.work() / (name + ".ran")).string() << "'\n";
      std::filesystem::permissions(script, std::filesystem::perms::owner_all);
      auto published = admin.publishWidget({.name = name, .html = "<p>" + name + "</p>"});
      EXPECT_TRUE(published);
      if (!published) return ids;
      *id = published->id;
      EXPECT_TRUE(admin.registerAction(
          {.widgetId = *id, .actionId = "go", .capability = WidgetCapability::runScript(script.string())}));
    }
    return ids;
  };
  // The device taps the widget; true once its action has run.
  const auto runs = [&](const std::string& widgetId, const std::string& name) {
    (void)device.client().invokeAction(widgetId, "go", JSONValue(JSONValue::Object{}));
    return eventually([&] { return std::filesystem::exists(desktop.home.work() / (name + ".ran")); },
                      std::chrono::seconds(1));
  };

  const auto [lamp, fan] = publishPair("Lamp", "Fan");
  ASSERT_TRUE(sheetUp()) << "the consent sheet comes up";
  desktop.pressInMainWindow("Tab Tab Tab space");
  ASSERT_TRUE(untilItShows([&] { desktop.pressInMainWindow("Return"); }, [&] { return runs(fan, "Fan"); }))
      << "Not now put Lamp off, and Return allowed Fan";
  EXPECT_FALSE(runs(lamp, "Lamp"));

  const auto [kettle, heater] = publishPair("Kettle", "Heater");
  ASSERT_TRUE(sheetUp());
  desktop.pressInMainWindow("Escape");
  ASSERT_TRUE(untilItShows([&] { desktop.pressInMainWindow("Return"); }, [&] { return runs(heater, "Heater"); }))
      << "Escape put Kettle off, and Return allowed Heater";
  EXPECT_FALSE(runs(kettle, "Kettle"));
  EXPECT_FALSE(runs(lamp, "Lamp"));
  ASSERT_TRUE(desktop.mainWindow()) << "no key reached the window's close button";

  desktop.chooseFromTrayMenu(4);  // "Quit Dovel"
  EXPECT_EQ(app->finish().status, 0);
}

}  // namespace
}  // namespace dovel::test
