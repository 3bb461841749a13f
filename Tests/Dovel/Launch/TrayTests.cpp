// The built Dovel under a real X server with trayer as the tray host,
// driven as a user would: the icon in the tray, its menu opened with a
// click and worked with the keyboard. Listens on the fixed ports.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "Dovel/Launch/XWindowTree.hpp"
#include "Dovel/Platform/XvfbDisplay.hpp"
#include "support/CLIProcess.hpp"
#include "support/Dovel/Ports.hpp"
#include "support/Eventually.hpp"

namespace dovel::test {
namespace {

constexpr int devicePort = 8443;
constexpr int adminPort = 8444;

class Tray : public ::testing::Test {
 protected:
  Tray() {
    std::filesystem::permissions(home.root() / "runtime", std::filesystem::perms::owner_all);
    std::filesystem::create_directories(settingsFile().parent_path());
    std::ofstream(settingsFile()) << "[General]\ndovel.didOnboard=true\n";
  }

  [[nodiscard]] std::filesystem::path settingsFile() const { return home.root() / "config" / "Dovel" / "Dovel.conf"; }

  [[nodiscard]] bool autostartEntry() const {
    return std::filesystem::exists(home.root() / "config" / "autostart" / "dovel.desktop");
  }

  [[nodiscard]] std::string settingsText() const {
    std::ostringstream text;
    text << std::ifstream(settingsFile()).rdbuf();
    return text.str();
  }

  std::unique_ptr<CLIProcess> launch() {
    auto env = home.environment();
    env["DISPLAY"] = display.name();
    env["QT_QPA_PLATFORM"] = "xcb";
    return std::make_unique<CLIProcess>(std::vector<std::string>{}, env, home.work(), false, buildBin() / "Dovel");
  }

  // The application's window embedded in trayer's panel.
  std::optional<XWindowView> trayIcon() {
    for (const auto& window : windows.viewable("Dovel")) {
      if (window.parentName == "panel") return window;
    }
    return std::nullopt;
  }

  std::optional<XWindowView> mainWindow() {
    for (const auto& window : windows.viewable("Dovel")) {
      if (window.parentName.empty() && window.width == 420 && window.height == 620) return window;
    }
    return std::nullopt;
  }

  // A top-level window of the application that is neither its main window
  // nor its tray icon: the open menu.
  bool menuOpen() {
    for (const auto& window : windows.viewable("Dovel")) {
      if (window.parentName.empty() && !(window.width == 420 && window.height == 620)) return true;
    }
    return false;
  }

  // Opens the menu with a secondary click on the icon, moves down `steps`
  // enabled items with the keyboard, and chooses that item. Clicks land on
  // either side of the icon in turn, so that two in a row never count as a
  // double click.
  void choose(int steps) {
    SCOPED_TRACE("choosing the item " + std::to_string(steps) + " down");
    const auto icon = trayIcon();
    ASSERT_TRUE(icon);
    const int x = icon->x + (clicks_++ % 2 == 0 ? icon->width / 4 : icon->width * 3 / 4);
    display.xdotool("mousemove " + std::to_string(x) + " " + std::to_string(icon->y + icon->height / 2) + " click 3");
    ASSERT_TRUE(eventually([&] { return menuOpen(); })) << "the menu opens";
    std::string keys = "key";
    for (int i = 0; i < steps; ++i) keys += " Down";
    display.xdotool(keys + " Return");
    ASSERT_TRUE(eventually([&] { return !menuOpen(); })) << "the menu closes";
  }

  TempHome home;
  XvfbDisplay display;
  ChildProcess trayHost{{"env", "DISPLAY=" + display.name(), "trayer", "--edge", "top", "--align", "right",
                         "--widthtype", "request", "--height", "24"}};
  XWindowTree windows{display.name()};

 private:
  int clicks_ = 0;
};

TEST_F(Tray, TheIconsMenuKeepsTheHubRunningReopensTheWindowAndQuits) {
  ASSERT_TRUE(eventually([&] { return !windows.viewable("panel").empty(); })) << "trayer is up";
  auto app = launch();
  ASSERT_TRUE(eventually([] { return accepts(adminPort); })) << app->errorText();

  std::optional<XWindowView> icon;
  ASSERT_TRUE(eventually([&] { return (icon = trayIcon()).has_value(); })) << "the icon sits in the tray";
  EXPECT_TRUE(eventually([&] { return windows.colours(*icon) > 2; })) << "the bird is drawn in it";
  ASSERT_TRUE(mainWindow()) << "the main window opens at launch";

  // The first item, "Keep server running in background", starts checked:
  // showing the window wrote the autostart entry. Switching it off stores
  // the setting and removes the entry; the hub keeps serving.
  EXPECT_TRUE(eventually([&] { return autostartEntry(); }));
  choose(1);
  EXPECT_TRUE(eventually([&] { return settingsText().find("serverAlwaysOn=false") != std::string::npos; }))
      << settingsText();
  EXPECT_TRUE(eventually([&] { return !autostartEntry(); }));
  EXPECT_TRUE(accepts(devicePort)) << "the hub keeps serving";
  choose(1);
  EXPECT_TRUE(eventually([&] { return settingsText().find("serverAlwaysOn=true") != std::string::npos; }))
      << settingsText();
  EXPECT_TRUE(eventually([&] { return autostartEntry(); }));
  EXPECT_TRUE(accepts(devicePort));

  // Closing the main window leaves the hub serving; "Open Dovel" brings it back.
  const auto shown = mainWindow();
  ASSERT_TRUE(shown);
  display.xdotool("mousemove " + std::to_string(shown->x + 21) + " " + std::to_string(shown->y + 16) + " click 1");
  ASSERT_TRUE(eventually([&] { return !mainWindow(); })) << "its close button closes it";
  EXPECT_TRUE(app->running());
  EXPECT_TRUE(accepts(devicePort));
  EXPECT_TRUE(accepts(adminPort));
  choose(2);
  EXPECT_TRUE(eventually([&] { return mainWindow().has_value(); })) << "Open Dovel shows it again";

  // Three steps down pass over the disabled "Check for Updates…" to "Quit Dovel".
  choose(3);
  EXPECT_EQ(app->finish().status, 0);
  EXPECT_TRUE(closesSoon(devicePort));
  EXPECT_TRUE(closesSoon(adminPort));
}

}  // namespace
}  // namespace dovel::test
