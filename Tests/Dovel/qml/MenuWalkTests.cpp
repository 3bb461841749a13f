// Every menu of the main window walked with the arrow keys, in the states
// that hide some of its items: the arrows visit exactly the choices the eye
// sees, in order, and Return runs the one that is highlighted.
#include <QQuickItem>

#include <set>

#include <gtest/gtest.h>

#include "DovelServer/Catalogue/HubStore.hpp"
#include "support/Dovel/KeyboardFocus.hpp"
#include "support/Dovel/PopulatedWindowFixture.hpp"
#include "support/Dovel/RootViewWindow.hpp"

namespace dovel::test {
namespace {

using Names = std::vector<std::string>;

QQuickItem* itemAt(QObject* menu, int index) {
  QQuickItem* item = nullptr;
  QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, index));
  return item;
}

// An entry's name: its own, or for the entry of a submenu, the submenu's.
std::string nameOf(QQuickItem* item) {
  if (auto* sub = item->property("subMenu").value<QObject*>()) return sub->objectName().toStdString();
  return item->objectName().toStdString();
}

bool onScreen(const QQuickItem* item) { return item->isVisible() && item->height() > 0; }

// The choices the eye sees in an open menu, top to bottom: shown, with
// room, not greyed, and not a separator.
Names seen(QObject* menu) {
  Names names;
  for (int i = 0; i < menu->property("count").toInt(); ++i) {
    auto* item = itemAt(menu, i);
    if (item && !item->inherits("QQuickMenuSeparator") && onScreen(item) && item->isEnabled())
      names.push_back(nameOf(item));
  }
  return names;
}

// Every menu under `object`: its children, visual children, a popup's content and a menu's submenus.
void collectMenus(QObject* object, std::set<QObject*>& visited, std::set<std::string>& menus) {
  if (!object || !visited.insert(object).second) return;
  if (object->inherits("QQuickMenu")) menus.insert(object->objectName().toStdString());
  std::vector<QObject*> next(object->children().begin(), object->children().end());
  if (auto* item = qobject_cast<QQuickItem*>(object)) {
    for (auto* child : item->childItems()) next.push_back(child);
  }
  if (auto* content = object->property("contentItem").value<QQuickItem*>()) next.push_back(content);
  for (auto* child : next) collectMenus(child, visited, menus);
}

class MenuWalk : public PopulatedWindowFixture {
 protected:
  void SetUp() override {
    // The first-widget hint would take the keys halfway through a walk.
    settings.setDidShowWidgetHint(true);
    PopulatedWindowFixture::SetUp();
    keys.emplace(view->window());
    // Notes gets actions, put off as "Not now" does: its menu then offers
    // to review them.
    notes = widgetNamed("Notes");
    controller().consent.dismissConsent(notes);
    ASSERT_TRUE(controller().core.parts().store->setActions(
        notes, {{.actionId = "toggle", .capability = WidgetCapability::launchApp("/bin/true")}}));
    refresh();
  }
  void TearDown() override {
    keys.reset();
    PopulatedWindowFixture::TearDown();
  }

  void refresh() {
    bool done = false;
    controller().core.refresh([&] { done = true; });
    ASSERT_TRUE(runtime.waitUntil([&] { return done; }));
    RootViewWindow::settle();
  }
  std::string widgetNamed(const std::string& name) {
    for (const auto& widget : controller().widgets.widgets().value()) {
      if (widget.name == name) return widget.id;
    }
    return {};
  }
  QString row(const std::string& name) { return QString::fromStdString("row-" + widgetNamed(name)); }
  Names showOnEach() {
    Names names;
    for (const auto& device : controller().devices.pairedDevices().value()) names.push_back("show-" + device.deviceId);
    return names;
  }

  void press(Qt::Key key) {
    keys->press(key);
    RootViewWindow::settle(20);
  }
  // Gives the owner the keys and opens its menu as the keyboard does: the
  // settings button with Space, a tile or a row with the Menu key.
  QObject* openByKeys(const QString& owner, const QString& menu) {
    auto* item = qobject_cast<QQuickItem*>(view->find(owner));
    if (!item) return nullptr;
    item->forceActiveFocus(Qt::TabFocusReason);
    press(owner == "settingsButton" ? Qt::Key_Space : Qt::Key_Menu);
    auto* opened = view->find(menu);
    EXPECT_TRUE(opened && opened->property("opened").toBool()) << menu.toStdString() << " opened";
    return opened;
  }
  // Closes whatever menu is open, submenus first, between two walks.
  void closeMenus() {
    for (const char* menu : {"birdColor", "appearance", "mcp", "deviceMenu", "widgetMenu", "settingsMenu"}) {
      QMetaObject::invokeMethod(view->find(menu), "close");
    }
    RootViewWindow::settle(100);
  }

  // What the keys highlight as `key` is pressed until it goes no further:
  // the highlighted entry after each press, once each, marked "[hidden]"
  // when it is not on screen.
  Names walk(QObject* menu, Qt::Key key) {
    Names stops;
    const auto note = [&] {
      auto* item = itemAt(menu, menu->property("currentIndex").toInt());
      if (!item) return;
      auto stop = nameOf(item) + (onScreen(item) ? "" : "[hidden]");
      if (stops.empty() || stops.back() != stop) stops.push_back(stop);
    };
    note();
    for (int i = 0; i <= menu->property("count").toInt(); ++i) {
      press(key);
      note();
    }
    return stops;
  }

  // Walks the open menu down and back up; both ways must visit what is seen.
  void walkBothWays(QObject* menu, const Names& expected) {
    const auto visible = seen(menu);
    EXPECT_EQ(visible, expected) << "the menu shows these choices";
    EXPECT_EQ(walk(menu, Qt::Key_Down), visible) << "Down visits the shown choices";
    const Names upward(visible.rbegin(), visible.rend());
    EXPECT_EQ(walk(menu, Qt::Key_Up), upward) << "Up visits them back";
  }

  // Opens the menu by keys and walks it; with `submenu`, walks the submenu
  // opened by Right from its entry instead, against what it shows.
  void walkMenu(const QString& owner, const QString& menuName, const Names& expected, const QString& submenu = {}) {
    SCOPED_TRACE(owner.toStdString() + " " + (submenu.isEmpty() ? menuName : submenu).toStdString());
    auto* menu = openByKeys(owner, menuName);
    if (!menu || !menu->property("opened").toBool()) return;
    walkBothWays(menu, expected);
    if (!submenu.isEmpty()) {
      for (int i = 0; i < 12; ++i) {
        auto* current = itemAt(menu, menu->property("currentIndex").toInt());
        if (current && nameOf(current) == submenu.toStdString()) break;
        press(Qt::Key_Down);
      }
      press(Qt::Key_Right);
      auto* sub = view->find(submenu);
      ASSERT_TRUE(sub->property("opened").toBool());
      walkBothWays(sub, seen(sub));
    }
    closeMenus();
  }

  // Every menu and submenu of the view, by name.
  std::set<std::string> everyMenu() {
    std::set<QObject*> visited;
    std::set<std::string> menus;
    collectMenus(view->root(), visited, menus);
    return menus;
  }

  std::optional<KeyboardFocus> keys;
  std::string notes;
};

TEST_F(MenuWalk, TheArrowsVisitTheShownChoicesOfEveryMenuWithSeveralDevicesAndWithOne) {
  EXPECT_EQ(everyMenu(),
            (std::set<std::string>{"settingsMenu", "appearance", "mcp", "deviceMenu", "birdColor", "widgetMenu"}))
      << "a new menu is walked here too";
  const Names settings{"online", "browse", "autoConsent", "appearance", "mcp", "cli", "keyboard"};
  walkMenu("settingsButton", "settingsMenu", settings, "appearance");
  walkMenu("settingsButton", "settingsMenu", settings, "mcp");
  // The key hints below the switch show greyed: not choices.
  controller().keyboard.setKeyboardControl(true);
  runtime.drain();
  ASSERT_TRUE(controller().keyboard.keyboardControlEnabled().value());
  walkMenu("settingsButton", "settingsMenu", settings);

  // Three devices; the hall is not connected, so its tint is greyed.
  walkMenu("tile-desk", "deviceMenu", {"rename", "birdColor", "forget", "forgetAll"}, "birdColor");
  walkMenu("tile-hall", "deviceMenu", {"rename", "forget", "forgetAll"});
  Names garden{"showAll"};
  for (const auto& each : showOnEach()) garden.push_back(each);
  Names notesMenu = garden;
  garden.emplace_back("delete");
  notesMenu.emplace_back("actions");
  notesMenu.emplace_back("delete");
  walkMenu(row("Garden"), "widgetMenu", garden);
  walkMenu(row("Notes"), "widgetMenu", notesMenu);

  // One device: "Forget all" and the per-device entries hide.
  for (const char* gone : {"desk", "hall"}) controller().devices.forgetDevice(gone);
  ASSERT_TRUE(runtime.waitUntil([&] { return controller().devices.pairedDevices().value().size() == 1; }));
  refresh();
  walkMenu("tile-kitchen", "deviceMenu", {"rename", "birdColor", "forget"});
  walkMenu(row("Garden"), "widgetMenu", {"showAll", "delete"});
  walkMenu(row("Notes"), "widgetMenu", {"showAll", "actions", "delete"});
}

TEST_F(MenuWalk, WithOneDeviceReturnRunsTheHighlightedChoice) {
  for (const char* gone : {"desk", "hall"}) controller().devices.forgetDevice(gone);
  ASSERT_TRUE(runtime.waitUntil([&] { return controller().devices.pairedDevices().value().size() == 1; }));
  refresh();

  // Down past the last choice stays on "Forget": Return forgets the device, it asks nothing.
  auto* menu = openByKeys("tile-kitchen", "deviceMenu");
  ASSERT_TRUE(menu);
  for (int i = 0; i < 5; ++i) press(Qt::Key_Down);
  press(Qt::Key_Return);
  EXPECT_FALSE(view->find("forgetAllDialog")->property("visible").toBool()) << "not the hidden Forget all";
  EXPECT_TRUE(runtime.waitUntil([&] { return controller().devices.pairedDevices().value().empty(); }));
  closeMenus();

  // Down, Down: "Review actions…" under "Show on device".
  menu = openByKeys(row("Notes"), "widgetMenu");
  ASSERT_TRUE(menu);
  press(Qt::Key_Down);
  press(Qt::Key_Down);
  press(Qt::Key_Return);
  EXPECT_FALSE(menu->property("opened").toBool());
  ASSERT_TRUE(runtime.waitUntil([&] { return controller().consent.pendingConsent().value().has_value(); }));
  EXPECT_EQ(controller().consent.pendingConsent().value()->widgetId, notes) << "the review opened";
}

}  // namespace
}  // namespace dovel::test
