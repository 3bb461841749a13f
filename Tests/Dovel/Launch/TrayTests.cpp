// The built Dovel under a real X server with trayer as the tray host,
// driven as a user would: the icon in the tray, its menu opened with a
// click and worked with the keyboard. Listens on the fixed ports, in a
// network of its own where the system allows one.
#include <chrono>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "support/Dovel/DesktopSession.hpp"
#include "support/Dovel/Ports.hpp"
#include "support/Eventually.hpp"

namespace dovel::test {
namespace {

constexpr int devicePort = 8443;
constexpr int adminPort = 8444;

class Tray : public ::testing::Test {
 protected:
  Tray() {
    std::filesystem::create_directories(settingsFile().parent_path());
    std::ofstream(settingsFile()) << "[General]\ndovel.didOnboard=true\ndovel.didShowWidgetHint=true\n";
  }

  [[nodiscard]] std::filesystem::path settingsFile() const {
    return desktop.home.root() / "config" / "Dovel" / "Dovel.conf";
  }

  [[nodiscard]] bool autostartEntry() const {
    return std::filesystem::exists(desktop.home.root() / "config" / "autostart" / "dovel.desktop");
  }

  [[nodiscard]] std::string settingsText() const {
    std::ostringstream text;
    text << std::ifstream(settingsFile()).rdbuf();
    return text.str();
  }

  void choose(int steps) { desktop.chooseFromTrayMenu(steps); }

  DesktopSession desktop;
};

TEST_F(Tray, TheIconsMenuKeepsTheHubRunningReopensTheWindowTellsWhereUpdatesComeFromAndQuits) {
  ASSERT_TRUE(fixedPortsFree());
  ASSERT_TRUE(eventually([&] { return desktop.trayReady(); })) << "trayer is up";
  auto app = desktop.launch();
  ASSERT_TRUE(eventually([] { return accepts(adminPort); }, programStart)) << app->errorText();

  std::optional<XWindowView> icon;
  ASSERT_TRUE(eventually([&] { return (icon = desktop.trayIcon()).has_value(); })) << "the icon sits in the tray";
  EXPECT_TRUE(eventually([&] { return desktop.windows.colours(*icon) > 2; })) << "the bird is drawn in it";
  ASSERT_TRUE(desktop.mainWindow()) << "the main window opens at launch";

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
  const auto shown = desktop.mainWindow();
  ASSERT_TRUE(shown);
  desktop.display.xdotool("mousemove " + std::to_string(shown->x + 21) + " " + std::to_string(shown->y + 16) +
                          " click 1");
  ASSERT_TRUE(eventually([&] { return !desktop.mainWindow(); })) << "its close button closes it";
  EXPECT_TRUE(app->running());
  EXPECT_TRUE(accepts(devicePort));
  EXPECT_TRUE(accepts(adminPort));
  choose(2);
  EXPECT_TRUE(eventually([&] { return desktop.mainWindow().has_value(); })) << "Open Dovel shows it again";

  // "Check for Updates…" tells where updates come from; Return closes the notice.
  choose(3);
  std::optional<XWindowView> notice;
  ASSERT_TRUE(eventually([&] { return (notice = desktop.windowTitled("Check for Updates")).has_value(); }));
  // The server may report the focus before a busy program has taken it, and
  // a key that comes first finds no shortcut: press again while it shows.
  bool closed = false;
  for (int tries = 0; tries < 5 && !closed; ++tries) {
    desktop.display.xdotool("windowfocus --sync " + std::to_string(notice->id) + " key Return");
    closed = eventually([&] { return !desktop.windowTitled("Check for Updates"); }, std::chrono::seconds(4));
  }
  EXPECT_TRUE(closed) << "Return closes the notice";

  choose(4);
  const auto ended = app->finish();
  EXPECT_EQ(ended.status, 0);
  EXPECT_EQ(ended.err.find("No Icon set"), std::string::npos) << "the icon is set before it shows:\n" << ended.err;
  EXPECT_TRUE(closesSoon(devicePort));
  EXPECT_TRUE(closesSoon(adminPort));
}

}  // namespace
}  // namespace dovel::test
