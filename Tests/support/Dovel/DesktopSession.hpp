#pragma once

// A desktop for the built Dovel, driven from outside as a user would: a
// temporary home, an X server, trayer as the tray host, the program's
// windows found by name, the tray menu worked with the pointer and the
// keyboard, keys pressed in the main window.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "support/CLIProcess.hpp"
#include "support/Dovel/XWindowTree.hpp"
#include "support/Dovel/XvfbDisplay.hpp"
#include "support/Eventually.hpp"

namespace dovel::test {

class DesktopSession {
 public:
  // The main window's fixed size.
  static constexpr int mainWidth = 420;
  static constexpr int mainHeight = 620;

  explicit DesktopSession(const std::string& screen = "640x480x24") : display(screen), windows(display.name()) {
    std::filesystem::permissions(home.root() / "runtime", std::filesystem::perms::owner_all);
  }

  // Whether trayer's panel is up, ready to embed icons.
  bool trayReady() { return !windows.viewable("panel").empty(); }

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
      if (isMainWindow(window)) return window;
    }
    return std::nullopt;
  }

  // A top-level window of the application, other than its main window,
  // that carries no title of its own: the open menu.
  bool menuOpen() {
    for (const auto& window : windows.viewable("Dovel")) {
      const bool untitled = window.title.empty() || window.title == "Dovel";
      if (window.parentName.empty() && !isMainWindow(window) && untitled) return true;
    }
    return false;
  }

  // The application's top-level window titled `title`: a dialog, the gallery.
  std::optional<XWindowView> windowTitled(const std::string& title) {
    for (const auto& window : windows.viewable("Dovel")) {
      if (window.parentName.empty() && window.title == title) return window;
    }
    return std::nullopt;
  }

  // Opens the tray menu with a secondary click on the icon, moves down
  // `steps` enabled items with the keyboard, and chooses that item. Clicks
  // land on either side of the icon in turn, so that two in a row never
  // count as a double click.
  void chooseFromTrayMenu(int steps) {
    SCOPED_TRACE("choosing the tray menu's item " + std::to_string(steps) + " down");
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

  // Gives the main window the keyboard focus and presses `keys` (xdotool
  // key names, space-separated) there.
  void pressInMainWindow(const std::string& keys) {
    const auto window = mainWindow();
    ASSERT_TRUE(window) << "the main window is open";
    display.xdotool("windowfocus --sync " + std::to_string(window->id) + " key --delay 80 " + keys);
  }

  // Clicks at a point given relative to the main window's top-left corner.
  void clickInMainWindow(int x, int y) {
    const auto window = mainWindow();
    ASSERT_TRUE(window) << "the main window is open";
    display.xdotool("mousemove " + std::to_string(window->x + x) + " " + std::to_string(window->y + y) + " click 1");
  }

  TempHome home;
  XvfbDisplay display;
  ChildProcess trayHost{{"env", "DISPLAY=" + display.name(), "trayer", "--edge", "top", "--align", "right",
                         "--widthtype", "request", "--height", "24"}};
  XWindowTree windows;

 private:
  static bool isMainWindow(const XWindowView& window) {
    return window.parentName.empty() && window.width == mainWidth && window.height == mainHeight;
  }

  int clicks_ = 0;
};

}  // namespace dovel::test
