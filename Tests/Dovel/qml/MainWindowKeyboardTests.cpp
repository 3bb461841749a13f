// The main window worked from the keyboard alone, over the controller's own
// hub with its paired devices: Tab reaches every tile, the add tile and the
// widget rows with the ring; Space and Return press them; the Menu key or
// Shift+F10 opens a tile's or a row's menu, worked with the arrows and
// Return.
#include <QQuickItem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DovelServer/Pairing/PairingService.hpp"
#include "support/Dovel/KeyboardFocus.hpp"
#include "support/Dovel/PopulatedWindowFixture.hpp"
#include "support/Dovel/RootViewWindow.hpp"
#include "support/StderrRecorder.hpp"

namespace dovel::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class MainWindowKeyboard : public PopulatedWindowFixture {
 protected:
  // Presses Tab until the item of that objectName holds the keys; false when
  // a round of the window passes without reaching it.
  bool tabTo(KeyboardFocus& keys, const QString& name) {
    for (int i = 0; i < 24; ++i) {
      keys.press(Qt::Key_Tab);
      if (keys.holder() && keys.holder()->objectName() == name) return true;
    }
    return false;
  }
  bool open(const char* popup) { return view->find(popup)->property("opened").toBool(); }
  std::string widgetNamed(const std::string& name) {
    for (const auto& widget : controller().widgets.widgets().value()) {
      if (widget.name == name) return widget.id;
    }
    return {};
  }
  std::string row(const std::string& name) { return "row-" + widgetNamed(name); }
  std::optional<std::int64_t> tintOf(const std::string& deviceId) {
    for (const auto& device : controller().devices.pairedDevices().value()) {
      if (device.deviceId == deviceId) return device.birdIndex;
    }
    return std::nullopt;
  }
  // The tint entries of the open device menu that show a check mark.
  std::vector<std::string> checkedTints() {
    std::vector<std::string> checked;
    for (int index = 0; index < 6; ++index) {
      const auto name = "tint-" + QString::number(index);
      auto* entry = view->lookUp(name);
      if (entry && entry->property("checked").toBool()) checked.push_back(name.toStdString());
    }
    return checked;
  }
  // Lets the controller finish what the view asked for, then the view follow.
  void finish() {
    runtime.drain();
    RootViewWindow::settle();
  }
};

TEST_F(MainWindowKeyboard, TabReachesEachTileTheAddTileAndEachRowWithTheRing) {
  KeyboardFocus keys(view->window());
  std::vector<std::string> expected{"closeWindow", "minimiseWindow", "settingsButton"};
  for (const auto& device : controller().devices.pairedDevices().value()) expected.push_back("tile-" + device.deviceId);
  expected.emplace_back("addTile");
  for (const auto& widget : controller().widgets.widgets().value()) expected.push_back("row-" + widget.id);
  std::string stops;
  for (const auto& stop : expected) stops += (stops.empty() ? "" : " ") + stop;
  EXPECT_EQ(keys.tabs(view->root(), static_cast<int>(expected.size())), stops)
      << "the strip's order, then the list's, each ringed";

  // The last row is past the list's end at first; it reached the view with the keys.
  auto* last = keys.holder();
  auto* list = qobject_cast<QQuickItem*>(view->find("widgetList"));
  ASSERT_TRUE(last && list);
  const QRectF shown = list->mapRectToScene(list->boundingRect());
  EXPECT_TRUE(shown.contains(last->mapRectToScene(last->boundingRect()))) << "the row Tab reached is in view";
}

TEST_F(MainWindowKeyboard, SpaceAndReturnPressTheAddTileAndARow) {
  KeyboardFocus keys(view->window());
  for (auto key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(tabTo(keys, "addTile"));
    keys.press(key);
    RootViewWindow::settle();
    EXPECT_TRUE(open("pairingSheet")) << "the add tile starts pairing";
    keys.press(Qt::Key_Escape);
    RootViewWindow::settle();
    EXPECT_FALSE(open("pairingSheet"));
  }

  // A row shows its widget on every connected device (kitchen and desk).
  for (const auto& [widget, key] : {std::pair{"Notes", Qt::Key_Space}, std::pair{"Garden", Qt::Key_Return}}) {
    SCOPED_TRACE(widget);
    ASSERT_TRUE(tabTo(keys, QString::fromStdString(row(widget))));
    keys.press(key);
    finish();
    const auto opened = R"({"type":"openWidget","id":")" + widgetNamed(widget) + R"("})";
    EXPECT_TRUE(devices[0]->received(opened));
    EXPECT_TRUE(devices[1]->received(opened));
  }
}

// The menus open on the key the desktop uses for them; their items answer
// the arrows and Return.
TEST_F(MainWindowKeyboard, TheMenuKeyOrShiftF10OpensATilesOrARowsMenuWorkedByArrowsAndReturn) {
  KeyboardFocus keys(view->window());
  ASSERT_TRUE(tabTo(keys, "tile-hall"));
  keys.press(Qt::Key_Menu);
  RootViewWindow::settle();
  ASSERT_TRUE(open("deviceMenu"));
  keys.press(Qt::Key_Escape);
  RootViewWindow::settle();
  EXPECT_FALSE(open("deviceMenu"));
  EXPECT_EQ(keys.holder()->objectName(), "tile-hall") << "the keys go back where they were";
  keys.press(Qt::Key_Menu);
  RootViewWindow::settle();
  ASSERT_TRUE(open("deviceMenu"));
  keys.press(Qt::Key_Down);  // Rename…
  keys.press(Qt::Key_Return);
  RootViewWindow::settle();
  EXPECT_FALSE(open("deviceMenu"));
  ASSERT_TRUE(open("renameDialog"));
  EXPECT_EQ(keys.holder()->objectName(), "renameField") << "the dialog keeps the keys it took";
  EXPECT_EQ(view->find("renameField")->property("text").toString(), "Hall display");
  keys.press(Qt::Key_Escape);
  RootViewWindow::settle();

  const auto garden = widgetNamed("Garden");
  ASSERT_TRUE(tabTo(keys, QString::fromStdString(row("Garden"))));
  keys.press(Qt::Key_F10, Qt::ShiftModifier);
  RootViewWindow::settle();
  ASSERT_TRUE(open("widgetMenu"));
  keys.press(Qt::Key_Down);  // on all devices
  keys.press(Qt::Key_Down);  // on the strip's first, the desk
  EXPECT_EQ(keys.holder()->objectName().toStdString(), "show-desk");
  keys.press(Qt::Key_Return);
  finish();
  EXPECT_FALSE(open("widgetMenu"));
  EXPECT_TRUE(devices[1]->received(R"({"type":"openWidget","id":")" + garden + R"("})"));
}

// The tint chosen by keys: the pairing keeps it, the device hears it, the
// log says so, and the menu shows it checked the next time.
TEST_F(MainWindowKeyboard, ABirdColorIsChosenWithTheArrowsAndReturn) {
  KeyboardFocus keys(view->window());
  StderrRecorder log;
  const auto openTints = [&] {
    keys.press(Qt::Key_Menu);
    RootViewWindow::settle();
    keys.press(Qt::Key_Down);  // Rename…
    keys.press(Qt::Key_Down);  // Bird color
    keys.press(Qt::Key_Right);
    RootViewWindow::settle();
  };
  ASSERT_TRUE(tabTo(keys, "tile-desk"));
  openTints();
  ASSERT_TRUE(view->find("birdColor")->property("opened").toBool());
  // Crimson, Sunset, Yellow, then Green.
  for (int i = 0; i < 3; ++i) keys.press(Qt::Key_Down);
  ASSERT_EQ(keys.holder()->objectName().toStdString(), "tint-0");
  keys.press(Qt::Key_Return);
  finish();
  EXPECT_FALSE(open("deviceMenu"));
  EXPECT_EQ(tintOf("desk"), 0);
  EXPECT_TRUE(devices[1]->received(R"({"type":"birdColor","index":0})"));
  EXPECT_THAT(log.text(), HasSubstr("tinted device desk Green"));
  ASSERT_TRUE(tabTo(keys, "tile-desk"));
  openTints();
  EXPECT_EQ(checkedTints(), std::vector<std::string>{"tint-0"});
}

// What the Menu key's menu takes away hands the keyboard to its neighbour:
// the tile or row now in its place, else the one before it; never nothing,
// where the next Tab would start again at the window's ×.
TEST_F(MainWindowKeyboard, ForgettingATileOrDeletingARowByKeysLeavesTheKeysOnItsNeighbour) {
  KeyboardFocus keys(view->window());
  const auto chooseByKeys = [&](const char* item) {
    keys.press(Qt::Key_Menu);
    RootViewWindow::settle();
    for (int i = 0; i < 8 && keys.holder()->objectName() != item; ++i) keys.press(Qt::Key_Down);
    ASSERT_EQ(keys.holder()->objectName().toStdString(), item);
    keys.press(Qt::Key_Return);
    finish();
    finish();
  };
  const auto holds = [&](const std::string& name) -> ::testing::AssertionResult {
    auto* holder = keys.holder();
    if (holder && holder->objectName().toStdString() == name && KeyboardFocus::ringed(holder))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the keys are on "
                                         << (holder ? holder->objectName().toStdString() : "nothing")
                                         << (KeyboardFocus::ringed(holder) ? "" : " [no ring]");
  };

  std::vector<std::string> tiles;  // in strip order
  for (const auto& device : controller().devices.pairedDevices().value()) tiles.push_back("tile-" + device.deviceId);
  ASSERT_EQ(tiles.size(), 3u);
  ASSERT_TRUE(tabTo(keys, QString::fromStdString(tiles[0])));
  chooseByKeys("forget");
  ASSERT_EQ(controller().devices.pairedDevices().value().size(), 2u);
  EXPECT_TRUE(holds(tiles[1])) << "the tile in its place";
  ASSERT_TRUE(tabTo(keys, QString::fromStdString(tiles[2])));
  chooseByKeys("forget");
  EXPECT_TRUE(holds(tiles[1])) << "the last tile gone: the one before it";
  keys.press(Qt::Key_Tab);
  EXPECT_TRUE(holds("addTile")) << "Tab goes on from there";

  std::vector<std::string> rows;
  for (const auto& widget : controller().widgets.widgets().value()) rows.push_back("row-" + widget.id);
  ASSERT_GE(rows.size(), 3u);
  ASSERT_TRUE(tabTo(keys, QString::fromStdString(rows[1])));
  chooseByKeys("delete");
  ASSERT_EQ(controller().widgets.widgets().value().size(), rows.size() - 1);
  EXPECT_TRUE(holds(rows[2])) << "the row in its place";
  ASSERT_TRUE(tabTo(keys, QString::fromStdString(rows.back())));
  chooseByKeys("delete");
  EXPECT_TRUE(holds(rows[rows.size() - 2])) << "the last row gone: the one before it";

  // The list emptied by keys: its "Browse widgets" takes them.
  while (!controller().widgets.widgets().value().empty()) chooseByKeys("delete");
  EXPECT_TRUE(holds("browseWidgets"));
}

}  // namespace
}  // namespace dovel::test
