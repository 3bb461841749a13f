// The main window's menus driven through the view over the controller's
// own hub, with the project's device client as the paired devices: each
// action must reach the hub.
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Dovel/Theme/ThemeColors.hpp"
#include "DovelServer/Catalogue/HubStore.hpp"
#include "DovelServer/Pairing/PairingService.hpp"
#include "support/Dovel/KeyboardFocus.hpp"
#include "support/Dovel/PopulatedWindowFixture.hpp"
#include "support/Dovel/RootViewWindow.hpp"
#include "support/Dovel/TestDevice.hpp"
#include "support/Eventually.hpp"
#include "support/StderrRecorder.hpp"
#include "support/TestHttpClient.hpp"

namespace dovel::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Fixture for the main window tests. Its helpers read the controller's current published values on
// every call, so a helper used inside a wait sees each change as the runtime delivers it.
class MainWindow : public PopulatedWindowFixture {
 protected:
  // Sends a GET to the hub's admin port with the pairing service's write token as a bearer token.
  // The port is dereferenced without a check, so the hub must already be listening. Callers assert
  // the returned optional before reading its body.
  std::optional<TestResponse> admin(std::string_view target) {
    return fetch(*controller().core.listeningPorts()->adminPort, "GET", target,
                 {{"Authorization", "Bearer " + controller().core.parts().pairing->writeToken()}});
  }

  // Returns the name of the paired device with this id. Returns an empty string when no device
  // matches, so a wait on a new name keeps polling instead of failing on a missing entry.
  std::string nameOf(const std::string& deviceId) {
    for (const auto& device : controller().devices.pairedDevices().value()) {
      if (device.deviceId == deviceId) return device.deviceName;
    }
    return {};
  }

  // Returns the id of the first widget with exactly this name, or nullopt. Tests dereference it at
  // once when the populated fixture must hold that widget. The delete test waits for it to become
  // nullopt.
  std::optional<std::string> widgetNamed(const std::string& name) {
    for (const auto& widget : controller().widgets.widgets().value()) {
      if (widget.name == name) return widget.id;
    }
    return std::nullopt;
  }
};

TEST_F(MainWindow, RenamingThroughTheTileMenuReachesThePairStatus) {
  // The pairing status names the earliest-paired device: the strip's first.
  const auto first = controller().devices.pairedDevices().value()[0];
  // Tile object names are "tile-" followed by the device id, the same form used as "tile-desk" and
  // "tile-kitchen" elsewhere.
  const auto tile = QString::fromStdString("tile-" + first.deviceId);
  view->choose(tile, "rename", "deviceMenu");
  auto* dialog = view->find("renameDialog");
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(dialog->property("visible").toBool());
  auto* field = view->find("renameField");
  // The streamed message shows in the test output only when the check fails.
  EXPECT_EQ(field->property("text").toString().toStdString(), first.deviceName) << "it opens holding the current name";
  // The spaces around the new name are deliberate: the wait below expects plain "Pantry", so the
  // rename path has to trim them.
  field->setProperty("text", "  Pantry  ");
  QMetaObject::invokeMethod(dialog, "accept");
  // The rename reaches the hub asynchronously, so the runtime is pumped until the paired list
  // shows the new name.
  ASSERT_TRUE(runtime.waitUntil([&] { return nameOf(first.deviceId) == "Pantry"; }));
  const auto status = admin("/admin/pair-status");
  ASSERT_TRUE(status);
  EXPECT_THAT(status->body, ::testing::HasSubstr(R"("deviceName":"Pantry")"));
  // Settle before reading the tile so the QML bindings have taken the new name.
  RootViewWindow::settle();
  EXPECT_EQ(view->find(tile)->property("name").toString(), "Pantry");
}

TEST_F(MainWindow, ForgettingThroughTheTileMenuClosesThatDevicesChannel) {
  // The fixture's devices are in the order kitchen, desk, then hall, so these two pointers are the
  // kept device and the forgotten one.
  auto* kitchen = devices[0].get();
  auto* desk = devices[1].get();
  view->choose("tile-desk", "forget", "deviceMenu");
  // The fixture starts with three paired devices, so a count of two means the forget has landed.
  ASSERT_TRUE(runtime.waitUntil([&] { return controller().devices.pairedDevices().value().size() == 2; }));
  // The channel closes separately from the paired list's update, so this is polled rather than
  // checked once.
  EXPECT_TRUE(eventually([&] { return desk->ended(); })) << "the hub closed its control channel";
  EXPECT_FALSE(kitchen->ended());
  RootViewWindow::settle(100);
  // lookUp is used because the tile is expected to be gone and the result may be null.
  EXPECT_EQ(view->lookUp("tile-desk"), nullptr);
}

// With two devices the window's edge cuts the "Pair" tile: its "+ Pair"
// stays whole in the part that shows, and sits in the tile's middle once
// Tab brings the whole tile into view.
TEST_F(MainWindow, ThePairTilesWordsStayWholeWhereTheWindowsEdgeCutsTheTile) {
  // Forgetting the desk leaves two device tiles, which puts the Pair tile across the window's
  // right edge.
  view->choose("tile-desk", "forget", "deviceMenu");
  ASSERT_TRUE(runtime.waitUntil([&] { return controller().devices.pairedDevices().value().size() == 2; }));
  RootViewWindow::settle(100);
  auto* tile = qobject_cast<QQuickItem*>(view->find("addTile"));
  auto* caption = qobject_cast<QQuickItem*>(view->find("pairCaption"));
  ASSERT_TRUE(tile && caption);
  // Maps an item's own rectangle into scene coordinates, so its edges compare directly with the
  // window width.
  const auto onScreen = [](QQuickItem* item) { return item->mapRectToScene(QRectF(QPointF(), item->size())); };
  const double edge = view->window().width();
  // A precondition: if the tile fit in the window, the caption check below would prove nothing.
  ASSERT_GT(onScreen(tile).right(), edge) << "the tile runs past the window";
  // The caption's right edge must sit at least 8 points inside the window edge.
  EXPECT_LE(onScreen(caption).right(), edge - 8) << "the words stay whole, off the edge";

  // Focus with the Tab reason should scroll the Pair tile fully into view.
  tile->forceActiveFocus(Qt::TabFocusReason);
  RootViewWindow::settle(100);
  ASSERT_LE(onScreen(tile).right(), edge);
  // Once the tile is whole, the caption's centre must lie within one point of the tile's centre.
  EXPECT_NEAR(onScreen(caption).center().x(), onScreen(tile).center().x(), 1);
}

TEST_F(MainWindow, ForgettingAllAsksFirstAndThenTheForcedPairingSheetComesUp) {
  auto* sheet = view->find("pairingSheet");
  // The fixture pairs devices, so the pairing sheet starts hidden.
  EXPECT_FALSE(sheet->property("visible").toBool()) << "devices are paired";
  // Forget all is reachable from any tile; the hall tile is used here.
  view->choose("tile-hall", "forgetAll", "deviceMenu");
  auto* confirm = view->find("forgetAllDialog");
  EXPECT_TRUE(confirm->property("visible").toBool());
  EXPECT_EQ(controller().devices.pairedDevices().value().size(), 3u) << "nothing happens before the confirmation";
  // Only accepting the confirmation dialog starts the forget.
  QMetaObject::invokeMethod(confirm, "accept");
  ASSERT_TRUE(runtime.waitUntil([&] { return controller().devices.pairedDevices().value().empty(); }));
  RootViewWindow::settle();
  EXPECT_TRUE(sheet->property("visible").toBool());
  // A closePolicy of 0 is Popup.NoAutoClose in Qt Quick Controls, so neither Escape nor an outside
  // click dismisses the sheet.
  EXPECT_EQ(sheet->property("closePolicy").toInt(), 0) << "no Escape while nothing is paired";
  // The done state stays hidden because nothing has been paired yet.
  EXPECT_FALSE(view->find("pairingDone")->property("visible").toBool());
}

TEST_F(MainWindow, DeletingThroughTheRowMenuRemovesTheWidgetAndItsRecords) {
  const auto notes = *widgetNamed("Notes");
  // Posts one item into the Notes widget's store through the admin API, so a records file exists
  // for the delete to remove.
  const auto put = fetch(*controller().core.listeningPorts()->adminPort, "POST", "/admin/store/" + notes + "/items",
                         {{"Authorization", "Bearer " + controller().core.parts().pairing->writeToken()},
                          {"Content-Type", "application/json"}},
                         R"({"text":"milk"})");
  ASSERT_TRUE(put);
  // On failure, the response body is printed next to the status.
  ASSERT_EQ(put->status, 200) << put->body;
  // Records live under the fixture's support directory as store/<widget id>.sqlite.
  const auto records = support / "store" / (notes + ".sqlite");
  ASSERT_TRUE(std::filesystem::exists(records));

  view->choose(QString::fromStdString("row-" + notes), "delete", "widgetMenu");
  ASSERT_TRUE(runtime.waitUntil([&] { return !widgetNamed("Notes"); }));
  // The store no longer holds any HTML for the deleted id.
  EXPECT_FALSE(controller().core.parts().store->html(notes));
  // The file may be removed after the widget list has changed, so this is polled.
  EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(records); }));
  RootViewWindow::settle(500);  // the row leaves with a transition
  EXPECT_EQ(view->lookUp(QString::fromStdString("row-" + notes)), nullptr);
}

TEST_F(MainWindow, TheWidgetMenuOffersEveryDeviceAndShowsOnTheChosenOne) {
  const auto garden = *widgetNamed("Garden");
  // Each device has its own "show-" entry in the widget menu; this one targets the hall.
  view->choose(QString::fromStdString("row-" + garden), "show-hall", "widgetMenu");
  EXPECT_EQ(view->find("showAll")->property("text").toString(), "Show on all devices");
  EXPECT_FALSE(view->find("actions")->property("visible").toBool()) << "it has no actions";
  // byDevice maps a device id to the widget it shows. After the choice, the hall shows Garden and
  // the desk still shows something else.
  EXPECT_EQ(controller().devices.openWidgets().value().byDevice.at("hall"), garden);
  EXPECT_NE(controller().devices.openWidgets().value().byDevice.at("desk"), garden);
}

// Device names too long for the window are cut in their middle in the
// menus' entries: each menu stays inside the window, "Bird color" with its
// arrow, two names that part only at their ends part in the entries too,
// and the cut entries still work by keys. With no room beside the device
// menu, the tints open over its far side, right of "Bird color".
TEST_F(MainWindow, LongDeviceNamesAreCutInTheirMiddleInTheMenusWhichStayInsideTheWindow) {
  // The two names differ only in their last word, so a cut that keeps each name's tail is what
  // keeps the entries apart.
  const std::string upstairs = "The kitchen iPad on the shelf beside the window over the sink upstairs";
  const std::string downstairs = "The kitchen iPad on the shelf beside the window over the sink downstairs";
  // Counts the two rename callbacks. The wait also checks the desk's name so the paired list
  // reflects the second rename.
  int renamed = 0;
  controller().devices.renameDevice("kitchen", upstairs, [&] { ++renamed; });
  controller().devices.renameDevice("desk", downstairs, [&] { ++renamed; });
  ASSERT_TRUE(runtime.waitUntil([&] { return renamed == 2 && nameOf("desk") == downstairs; }));
  RootViewWindow::settle(100);
  const double edge = view->window().width();
  const auto onScreen = [](QQuickItem* item) { return item->mapRectToScene(QRectF(QPointF(), item->size())); };
  const auto entry = [&](const char* objectName) { return qobject_cast<QQuickItem*>(view->find(objectName)); };
  // Checks that an entry's text starts with the given words, contains an ellipsis (U+2026) and
  // ends with the given tail. It returns the text so that two entries can be compared.
  const auto cutShort = [](QQuickItem* item, const char* start, const std::string& end) {
    const auto text = item->property("text").toString();
    EXPECT_TRUE(text.startsWith(start)) << text.toStdString();
    EXPECT_TRUE(text.contains("\u2026")) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QString::fromStdString(end))) << text.toStdString();
    return text;
  };
  // Sends key presses to the window and reports which item holds the keys.
  KeyboardFocus keys(view->window());

  // A secondary click on the tile, then Down, Down and Right to the tints.
  auto* tile = entry("tile-kitchen");
  ASSERT_TRUE(tile);
  // The right click lands 40 points into the tile, inside it whatever the tile's exact size.
  QTest::mouseClick(&view->window(), Qt::RightButton, {}, tile->mapToScene(QPointF(40, 40)).toPoint());
  RootViewWindow::settle();
  auto* deviceMenu = view->find("deviceMenu");
  ASSERT_TRUE(deviceMenu->property("opened").toBool());
  auto* forget = entry("forget");
  cutShort(forget, "Forget The kitchen iPad", " upstairs");
  EXPECT_LE(onScreen(forget).right(), edge);
  QQuickItem* tints = nullptr;
  // Scans the device menu's items for the one whose submenu is named birdColor, so no fixed index
  // is assumed.
  for (int i = 0; i < deviceMenu->property("count").toInt(); ++i) {
    QQuickItem* item = nullptr;
    QMetaObject::invokeMethod(deviceMenu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
    auto* subMenu = item ? item->property("subMenu").value<QObject*>() : nullptr;
    if (subMenu && subMenu->objectName() == "birdColor") tints = item;
  }
  ASSERT_TRUE(tints);
  auto* tintsArrow = tints->property("arrow").value<QQuickItem*>();
  EXPECT_TRUE(tintsArrow->isVisible());
  // Both the arrow and the words must be inside the window, not only the menu's left part.
  EXPECT_LE(onScreen(tintsArrow).right(), edge) << "the tints' arrow shows";
  keys.press(Qt::Key_Down);
  keys.press(Qt::Key_Down);
  keys.press(Qt::Key_Right);
  RootViewWindow::settle();
  auto* birdColor = view->find("birdColor");
  ASSERT_TRUE(birdColor->property("opened").toBool());
  const auto label = tints->property("contentItem").value<QQuickItem*>();
  // Scene x where the "Bird color" words end, taken from the label's implicit width rather than
  // its laid-out width.
  const double labelEnd = label->mapToScene(QPointF(label->implicitWidth(), 0)).x();
  const auto shown = onScreen(KeyboardFocus::popupItem(birdColor));
  // The tints may cover the device menu's far side but must start after the words end.
  EXPECT_GE(shown.left(), labelEnd) << "\"Bird color\" shows beside its tints";
  EXPECT_LE(shown.right(), edge);
  EXPECT_TRUE(keys.holder()->objectName().startsWith("tint-")) << "the keys are in the tints";
  // Two Escapes, one for each open level, so the device menu is closed before the row part begins.
  keys.press(Qt::Key_Escape);
  keys.press(Qt::Key_Escape);
  RootViewWindow::settle();
  ASSERT_FALSE(deviceMenu->property("opened").toBool());

  // The Menu key on a row: "Show on …" for each, reached by Down and chosen by Return.
  const auto garden = *widgetNamed("Garden");
  auto* row = entry(("row-" + garden).c_str());
  ASSERT_TRUE(row);
  // A row focused with the Tab reason takes the Menu key, which opens the widget menu without the
  // mouse.
  row->forceActiveFocus(Qt::TabFocusReason);
  keys.press(Qt::Key_Menu);
  RootViewWindow::settle();
  auto* widgetMenu = view->find("widgetMenu");
  ASSERT_TRUE(widgetMenu->property("opened").toBool());
  auto* showOnKitchen = entry("show-kitchen");
  auto* showOnDesk = entry("show-desk");
  // The cut forms of the two names must still differ, or a user could not tell the devices apart.
  EXPECT_NE(cutShort(showOnKitchen, "Show on The kitchen iPad", " upstairs"),
            cutShort(showOnDesk, "Show on The kitchen iPad", " downstairs"));
  EXPECT_LE(onScreen(showOnKitchen).right(), edge);
  EXPECT_LE(onScreen(showOnDesk).right(), edge);
  // Returns the widget menu item at its currentIndex, the entry that Return would trigger.
  const auto current = [&] {
    QQuickItem* item = nullptr;
    QMetaObject::invokeMethod(widgetMenu, "itemAt", Q_RETURN_ARG(QQuickItem*, item),
                              Q_ARG(int, widgetMenu->property("currentIndex").toInt()));
    return item;
  };
  // At most six Downs, so a missing entry fails at the assert instead of looping forever.
  for (int i = 0; i < 6 && current() != showOnKitchen; ++i) keys.press(Qt::Key_Down);
  ASSERT_EQ(current(), showOnKitchen);
  keys.press(Qt::Key_Return);
  // Return on the highlighted entry must show Garden on the kitchen.
  EXPECT_TRUE(runtime.waitUntil([&] {
    const auto& shown = controller().devices.openWidgets().value().byDevice;
    return shown.contains("kitchen") && shown.at("kitchen") == garden;
  }));
  const auto& opened = controller().devices.openWidgets().value().byDevice;
  // The check guards against the near-identical name sending Garden to the desk as well.
  EXPECT_FALSE(opened.contains("desk") && opened.at("desk") == garden) << "the other long name is another device";
}

// A tint chosen with the mouse from tints that open beside the tile's
// menu: the pairing keeps it, that device alone hears it, the log says so,
// and the menu checks it the next time. A device gone underneath is
// refused, and that is logged too.
TEST_F(MainWindow, ABirdColorChosenInTheTilesMenuReachesThePairingTheDeviceAndTheLog) {
  // Captures stderr for the rest of the test so the hub's log lines can be matched.
  StderrRecorder log;
  // Returns the paired device's bird index, which is empty when the device is unknown or has no
  // index.
  const auto tintOf = [&](const std::string& deviceId) {
    for (const auto& device : controller().devices.pairedDevices().value()) {
      if (device.deviceId == deviceId) return device.birdIndex;
    }
    return std::optional<std::int64_t>();
  };
  // Lists which of tint-0 through tint-5 are checked. lookUp is used because the entries exist
  // only while the submenu is open.
  const auto checked = [&] {
    std::vector<std::string> names;
    for (int index = 0; index < 6; ++index) {
      auto* entry = view->lookUp("tint-" + QString::number(index));
      if (entry && entry->property("checked").toBool()) names.push_back("tint-" + std::to_string(index));
    }
    return names;
  };
  // A secondary click on the tile, then a click on "Bird color".
  const auto openTints = [&](const char* tile) {
    auto* card = qobject_cast<QQuickItem*>(view->find(tile));
    ASSERT_TRUE(card);
    QTest::mouseClick(&view->window(), Qt::RightButton, {}, card->mapToScene(QPointF(40, 40)).toPoint());
    RootViewWindow::settle();
    auto* menu = view->find("deviceMenu");
    ASSERT_TRUE(menu->property("opened").toBool());
    QQuickItem* opener = nullptr;
    // Stops at the first item whose submenu is birdColor.
    for (int i = 0; i < menu->property("count").toInt() && !opener; ++i) {
      QQuickItem* item = nullptr;
      QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
      auto* subMenu = item ? item->property("subMenu").value<QObject*>() : nullptr;
      if (subMenu && subMenu->objectName() == "birdColor") opener = item;
    }
    ASSERT_TRUE(opener);
    // The submenu is opened with a mouse click here, where the long-names test uses the keyboard.
    view->click(opener);
    auto* tints = view->find("birdColor");
    ASSERT_TRUE(tints->property("opened").toBool());
    // Beside the device menu, over no more of it than the style's overlap.
    const auto onScreen = [](QObject* popup) {
      auto* item = KeyboardFocus::popupItem(popup);
      return item->mapRectToScene(QRectF(QPointF(), item->size()));
    };
    const auto parent = onScreen(menu);
    const auto shown = onScreen(tints);
    const double overlap = tints->property("overlap").toDouble();
    // The two spans may meet within the style's overlap value, and either side is allowed.
    EXPECT_TRUE(shown.left() >= parent.right() - overlap || shown.right() <= parent.left() + overlap)
        << "the device menu spans " << parent.left() << "-" << parent.right() << ", the tints " << shown.left() << "-"
        << shown.right();
  };
  // Clicks a tint, drains the runtime so the hub finishes the change, then settles the view.
  const auto choose = [&](const char* tint) {
    view->click(qobject_cast<QQuickItem*>(view->find(tint)));
    runtime.drain();
    RootViewWindow::settle();
  };

  openTints("tile-desk");
  // The desk starts on tint-3, so exactly that one entry is checked.
  EXPECT_EQ(checked(), std::vector<std::string>{"tint-3"}) << "the desk's Navy";
  choose("tint-0");
  // Choosing a tint closes the whole device menu, not only the tints.
  EXPECT_FALSE(view->find("deviceMenu")->property("opened").toBool());
  EXPECT_EQ(tintOf("desk"), 0);
  // Only the desk's client receives the birdColor message, which carries the chosen index.
  EXPECT_TRUE(devices[1]->received(R"({"type":"birdColor","index":0})"));
  EXPECT_THAT(log.text(), HasSubstr("tinted device desk Green"));
  for (const auto& message : devices[0]->messages()) {
    EXPECT_THAT(message, Not(HasSubstr("birdColor"))) << "the other device hears nothing";
  }
  openTints("tile-desk");
  // Reopening shows the new choice as the only checked entry.
  EXPECT_EQ(checked(), std::vector<std::string>{"tint-0"});
  // The menu is closed directly before a different tile's menu is opened.
  QMetaObject::invokeMethod(view->find("deviceMenu"), "close");
  RootViewWindow::settle();

  openTints("tile-kitchen");
  // The kitchen is revoked while its menu is still open, so the next choice names a device the hub
  // no longer has.
  ASSERT_TRUE(controller().core.parts().pairing->revoke("kitchen"));
  choose("tint-5");
  // The refusal reaches the log with the device id, the tint name and the reason.
  EXPECT_THAT(log.text(), HasSubstr("tinting device kitchen Violet failed: not found"));
}

TEST_F(MainWindow, OutsideTextsShowAsTheyAreAndAnUnusableIconLeavesThePlaceholder) {
  // The widget's name is markup text; publish returns the new widget's id, which is dereferenced
  // at once.
  const auto bold = *controller().core.parts().store->publish("<b>x</b>", "<p>x</p>");
  bool refreshed = false;
  // A refresh makes the controller's widget list pick up the new widget before the row is looked
  // up.
  controller().core.refresh([&] { refreshed = true; });
  ASSERT_TRUE(runtime.waitUntil([&] { return refreshed; }));
  RootViewWindow::settle(300);

  auto* row = view->find(QString::fromStdString("row-" + bold));
  ASSERT_TRUE(row);
  auto* name = row->findChild<QObject*>("name");
  ASSERT_TRUE(name);
  EXPECT_EQ(name->property("text").toString(), "<b>x</b>");
  // With plain text the tags show as characters instead of turning the name bold.
  EXPECT_EQ(name->property("textFormat").toInt(), 0) << "Text.PlainText";

  // One badge per kind, as the rows decided after the icons loaded.
  const std::vector<std::pair<std::string, std::string>> badges{
      {"Clock", "symbol"}, {"Weather", "emoji"}, {"Garden", "png"}, {"Broken icon", "photo"}, {"Notes", "none"}};
  for (const auto& [widget, shows] : badges) {
    auto* row = view->find(QString::fromStdString("row-" + *widgetNamed(widget)));
    ASSERT_TRUE(row) << widget;
    auto* badge = row->findChild<QObject*>("badge");
    ASSERT_TRUE(badge) << widget;
    EXPECT_EQ(badge->property("shows").toString().toStdString(), shows) << widget;
  }
  // The broken icon must not bring the hub down.
  EXPECT_TRUE(controller().core.running().value()) << "the application stays up";
}

TEST_F(MainWindow, TheRowsShowOneTintedCheckPerDeviceShowingTheWidget) {
  // Returns a row's activeColors list, or an empty list when no row has that name.
  auto checksOf = [&](const std::string& widget) {
    auto* row = view->find(QString::fromStdString("row-" + *widgetNamed(widget)));
    return row ? row->property("activeColors").toList() : QVariantList();
  };
  // Clock is on the kitchen and the hall, Weather on the desk (Navy, chosen).
  std::vector<QColor> clockTints;
  // Builds the expected colours in strip order, skipping the desk. A device without a bird index
  // uses its strip position, so a kitchen at position 0 with no index expects themeBirdColor(0,
  // false).
  for (std::size_t i = 0; i < controller().devices.pairedDevices().value().size(); ++i) {
    const auto& device = controller().devices.pairedDevices().value()[i];
    if (device.deviceId == "desk") continue;
    clockTints.push_back(themeBirdColor(device.birdIndex.value_or(static_cast<std::int64_t>(i)), false));
  }
  const auto clock = checksOf("Clock");
  ASSERT_EQ(clock.size(), 2);
  EXPECT_EQ(clock[0].value<QColor>(), clockTints[0]) << "in strip order";
  EXPECT_EQ(clock[1].value<QColor>(), clockTints[1]);
  // The desk's chosen index 3, in the light theme.
  EXPECT_EQ(checksOf("Weather").value(0).value<QColor>(), themeBirdColor(3, false));
  EXPECT_EQ(checksOf("Weather").size(), 1);
  EXPECT_TRUE(checksOf("Notes").isEmpty());

  // Once the desk confirms Weather and the unconfirmed opens have run out,
  // a new tint is the only change, and it shows at once.
  ASSERT_TRUE(devices[1]->client().reportForeground(*widgetNamed("Weather")));
  // Four refresh passes give the unconfirmed opens time to lapse. The size check below confirms
  // only the desk's entry is left.
  for (int pass = 0; pass < 4; ++pass) {
    bool refreshed = false;
    controller().core.refresh([&] { refreshed = true; });
    ASSERT_TRUE(runtime.waitUntil([&] { return refreshed; }));
  }
  ASSERT_EQ(controller().devices.openWidgets().value().byDevice.size(), 1u);
  RootViewWindow::settle();
  bool tinted = false;
  // Sets the desk's tint to index 5 through the controller, not the menu.
  controller().devices.setBirdColor("desk", 5, [&] { tinted = true; });
  ASSERT_TRUE(runtime.waitUntil([&] { return tinted; }));
  RootViewWindow::settle();
  EXPECT_EQ(checksOf("Weather"), QVariantList{themeBirdColor(5, false)});
  // Switching to the dark appearance must recolour the existing check, which now uses the dark
  // variant of the same index.
  appearance->dark = true;
  controller().appearance.pushAppearance();
  RootViewWindow::settle();
  EXPECT_EQ(checksOf("Weather"), QVariantList{themeBirdColor(5, true)});
}

TEST_F(MainWindow, TheHintComesOnceAndGoesForGoodWithGotItOrTheGallery) {
  // The fixture's view is dropped so a new one can be built with a one-millisecond hint delay.
  view.reset();
  // A precondition: the hint has never been marked as seen in the settings.
  ASSERT_FALSE(settings.didShowWidgetHint());
  view.emplace(controller(), QVariantMap{{"hintDelayMs", 1}});
  RootViewWindow::settle(100);
  EXPECT_TRUE(view->root()->property("showHint").toBool());
  // Emits the button's clicked signal directly.
  QMetaObject::invokeMethod(view->find("gotIt"), "clicked");
  EXPECT_FALSE(view->root()->property("showHint").toBool());
  EXPECT_TRUE(settings.didShowWidgetHint());

  // A fresh view over the same settings must not show the hint again.
  view.reset();
  view.emplace(controller(), QVariantMap{{"hintDelayMs", 1}});
  RootViewWindow::settle(100);
  EXPECT_FALSE(view->root()->property("showHint").toBool()) << "never again";
}

TEST_F(MainWindow, TheHintsGotItHoldsTheKeysSoTabStaysOffWhatTheDimmingCovers) {
  view.reset();
  view.emplace(controller(), QVariantMap{{"hintDelayMs", 1}});
  RootViewWindow::settle(100);
  // The hint must be fully shown before its key handling is tested.
  ASSERT_TRUE(view->find("hint")->property("shown").toBool());
  KeyboardFocus keys(view->window());
  // Two Tabs both land on gotIt, so focus is held inside the hint.
  EXPECT_EQ(keys.tabs(view->root(), 2), "gotIt gotIt");
  keys.press(Qt::Key_Return);
  RootViewWindow::settle();
  EXPECT_FALSE(view->root()->property("showHint").toBool());
  EXPECT_TRUE(settings.didShowWidgetHint()) << "Return is Got it";
  // After Got it, the keys must move to a real item and not be dropped.
  ASSERT_TRUE(keys.holder()) << "the keys went nowhere";
  EXPECT_EQ(keys.holder()->objectName(), "settingsButton") << "the keys went to the menu it points at";
  // The settings button shows its focus ring, because focus arrived by keyboard.
  EXPECT_TRUE(KeyboardFocus::ringed(keys.holder()));
  keys.press(Qt::Key_Tab);
  EXPECT_NE(keys.holder()->objectName(), "closeWindow") << "Tab goes on from the menu";
}

// The ring around "Got it" keeps clear of its letters on every side, and
// the letters stay in line with the hint's texts.
TEST_F(MainWindow, TheGotItRingLeavesRoomAroundItsLetters) {
  view.reset();
  view.emplace(controller(), QVariantMap{{"hintDelayMs", 1}});
  RootViewWindow::settle(100);
  ASSERT_TRUE(view->find("hint")->property("shown").toBool());
  KeyboardFocus keys(view->window());
  // Tab gives gotIt keyboard focus so that its ring is drawn.
  keys.press(Qt::Key_Tab);
  auto* gotIt = qobject_cast<QQuickItem*>(view->find("gotIt"));
  ASSERT_TRUE(gotIt);
  ASSERT_TRUE(KeyboardFocus::ringed(gotIt));
  QQuickItem* ring = nullptr;
  // Picks the child named focusRing; if more than one exists, the last one wins.
  for (auto* child : gotIt->childItems()) {
    if (child->objectName() == "focusRing") ring = child;
  }
  auto* letters = gotIt->property("contentItem").value<QQuickItem*>();
  ASSERT_TRUE(ring && letters);
  const auto border = ring->property("border").value<QObject*>()->property("width").toReal();
  // The ring's scene rectangle shrunk by its border width on each side, so the gaps are measured
  // from the ring's inner edge.
  const QRectF inside = ring->mapRectToScene(ring->boundingRect()).adjusted(border, border, -border, -border);
  const QRectF text = letters->mapRectToScene(QRectF(0, 0, letters->width(), letters->height()));
  // The free space left, right, above and below the letters; each must be at least 4.5 points.
  for (const auto room : {text.left() - inside.left(), inside.right() - text.right(), text.top() - inside.top(),
                          inside.bottom() - text.bottom()}) {
    EXPECT_GE(room, 4.5) << "ring " << inside.left() << "," << inside.top() << " " << inside.width() << "x"
                         << inside.height() << " letters " << text.left() << "," << text.top() << " " << text.width()
                         << "x" << text.height();
  }
  auto* bubble = qobject_cast<QQuickItem*>(view->find("hintBubble"));
  ASSERT_TRUE(bubble);
  // The letters start within half a point of 14 points into the bubble, the inset of the hint's
  // other texts.
  EXPECT_NEAR(text.left(), bubble->mapToScene(QPointF(14, 0)).x(), 0.5) << "in line with the texts above";
}

TEST_F(MainWindow, WhileTheHintShowsTheWindowMovesMinimisesAndClosesButItsMenuWaits) {
  view.reset();
  view.emplace(controller(), QVariantMap{{"hintDelayMs", 1}});
  RootViewWindow::settle(100);
  ASSERT_TRUE(view->find("hint")->property("shown").toBool());
  auto& window = view->window();

  auto* drag = qobject_cast<QQuickItem*>(view->find("dragArea"));
  ASSERT_TRUE(drag);
  // A point 150 by 20 points into the drag area, inside the header.
  const auto inHeader = drag->mapToScene(QPointF(150, 20)).toPoint();
  QTest::mousePress(&window, Qt::LeftButton, {}, inHeader);
  // The press must reach the header's drag area even while the hint's dimming is up.
  EXPECT_TRUE(drag->property("pressed").toBool()) << "a press on the header reaches the drag area";
  QTest::mouseRelease(&window, Qt::LeftButton, {}, inHeader);

  view->click(qobject_cast<QQuickItem*>(view->find("settingsButton")));
  // The settings menu does not open while the hint is showing.
  EXPECT_FALSE(view->find("settingsMenu")->property("visible").toBool()) << "the menu waits for Got it";
  view->click(qobject_cast<QQuickItem*>(view->find("minimiseWindow")));
  EXPECT_TRUE(window.windowStates() & Qt::WindowMinimized);
  // The window is restored before the close button is clicked.
  window.showNormal();
  RootViewWindow::settle();
  view->click(qobject_cast<QQuickItem*>(view->find("closeWindow")));
  EXPECT_FALSE(window.isVisible());
  // The hint is marked as seen only through Got it or the gallery, so closing leaves it unseen.
  EXPECT_FALSE(settings.didShowWidgetHint()) << "closing is not Got it";
}

TEST_F(MainWindow, TheHintWaitsUntilNoSheetIsUp) {
  // The view is dropped before forgetting all devices, so the new view starts with nothing paired
  // and the sheet forced.
  view.reset();
  bool forgotten = false;
  controller().devices.forgetAllDevices([&] { forgotten = true; });
  ASSERT_TRUE(runtime.waitUntil([&] { return forgotten; }));
  view.emplace(controller(), QVariantMap{{"hintDelayMs", 1}});
  RootViewWindow::settle(100);
  auto* hint = view->find("hint");
  ASSERT_TRUE(view->find("pairingSheet")->property("visible").toBool());
  EXPECT_FALSE(hint->property("shown").toBool()) << "not behind the forced pairing sheet";

  auto& hub = controller();
  // Pairs a new device named porch over the device port, using the hub's certificate fingerprint
  // and the pairing token valid at the runtime's current time.
  TestDevice porch("https://127.0.0.1:" + std::to_string(hub.core.listeningPorts()->devicePort),
                   hub.core.parts().credential->fingerprint,
                   hub.core.parts().pairing->currentPairingToken(runtime.now()), "porch");
  ASSERT_TRUE(porch.paired());
  // A refresh lets the controller see the newly paired device.
  hub.core.refresh();
  ASSERT_TRUE(runtime.waitUntil([&] { return !hub.devices.pairedDevices().value().empty(); }));
  RootViewWindow::settle(100);
  EXPECT_FALSE(view->find("pairingSheet")->property("visible").toBool());
  // The hint appears once the forced sheet has closed, without a new view.
  EXPECT_TRUE(hint->property("shown").toBool()) << "it comes once the sheet has gone";

  const auto lamp = *hub.core.parts().store->publish("Lamp", "<p>lamp</p>");
  // A launch-app action is given to the new widget, which leads the hub to ask for consent.
  ASSERT_TRUE(hub.core.parts().store->setActions(
      lamp, {{.actionId = "go", .capability = WidgetCapability::launchApp("/bin/true")}}));
  hub.core.refresh();
  ASSERT_TRUE(runtime.waitUntil([&] { return hub.consent.pendingConsent().value().has_value(); }));
  RootViewWindow::settle();
  EXPECT_FALSE(hint->property("shown").toBool()) << "nor behind the consent sheet";
  // Dismissing the consent and draining the runtime clears the sheet, so the hint returns.
  hub.consent.dismissConsent(lamp);
  runtime.drain();
  RootViewWindow::settle();
  EXPECT_TRUE(hint->property("shown").toBool());
}

TEST_F(MainWindow, RowsSitTenPointsApartHoweverTheyArrive) {
  // The space between each row and the next, in list order, once the rows have settled.
  const auto gaps = [&] {
    auto* list = qobject_cast<QQuickItem*>(view->find("widgetList"));
    std::vector<QQuickItem*> rows;
    for (const auto& widget : controller().widgets.widgets().value()) {
      rows.push_back(qobject_cast<QQuickItem*>(view->lookUp(QString::fromStdString("row-" + widget.id))));
    }
    std::string text;
    for (std::size_t i = 1; i < rows.size(); ++i) {
      // A missing row yields text that can never match, so the wait keeps going and the failure
      // message says why.
      if (!rows[i - 1] || !rows[i]) return std::string("a row is missing");
      const auto above = rows[i - 1]->mapRectToItem(list, QRectF(0, 0, rows[i - 1]->width(), rows[i - 1]->height()));
      const auto below = rows[i]->mapRectToItem(list, QRectF(0, 0, rows[i]->width(), rows[i]->height()));
      text += (text.empty() ? "" : " ") + std::to_string(static_cast<int>(std::lround(below.top() - above.bottom())));
    }
    return text;
  };
  const auto settled = [&](const std::string& expected) {
    (void)QTest::qWaitFor([&] { return gaps() == expected; }, 3000);
    return gaps();
  };
  // Publishes each name as a widget, then refreshes until the controller has picked them up.
  const auto publish = [&](const std::vector<std::string>& names) {
    for (const auto& name : names) controller().core.parts().store->publish(name, "<p>" + name + "</p>");
    bool refreshed = false;
    controller().core.refresh([&] { refreshed = true; });
    ASSERT_TRUE(runtime.waitUntil([&] { return refreshed; }));
  };

  // The fixture starts with five widgets, which gives four gaps.
  EXPECT_EQ(settled("10 10 10 10"), "10 10 10 10") << "the rows there when the window opened";
  publish({"Lamp"});
  publish({"Fan"});
  // Two single publishes make seven rows, which gives six gaps.
  EXPECT_EQ(settled("10 10 10 10 10 10"), "10 10 10 10 10 10") << "one by one while it is open";
  publish({"Heater", "Kettle"});
  // Two more published together make nine rows, which gives eight gaps.
  EXPECT_EQ(settled("10 10 10 10 10 10 10 10"), "10 10 10 10 10 10 10 10") << "two at once";

  // The window's faces hold the services: they go first.
  view.reset();
  // The hub is relaunched and brought back to the onboarded state before a new view is built over
  // it.
  relaunch();
  startOnboarded();
  view.emplace(controller());
  // The nine widgets are still there after the relaunch.
  EXPECT_EQ(settled("10 10 10 10 10 10 10 10"), "10 10 10 10 10 10 10 10") << "after a relaunch";
}

TEST_F(MainWindow, BrowseWidgetsAsksForTheGalleryAndCountsAsSeeingTheHint) {
  // Records each galleryRequested signal from the root item.
  QSignalSpy asked(view->root(), SIGNAL(galleryRequested()));
  // The menu is opened directly, without the settings button.
  QMetaObject::invokeMethod(view->find("settingsMenu"), "open");
  auto* browse = view->find("browse");
  EXPECT_EQ(browse->property("text").toString(), "Browse widgets…");
  // Emits the entry's triggered signal as if it had been chosen.
  QMetaObject::invokeMethod(browse, "triggered");
  EXPECT_EQ(asked.count(), 1);
  // Asking for the gallery marks the hint as seen, just as Got it does.
  EXPECT_TRUE(settings.didShowWidgetHint()) << "even though the hint was not showing";
}

}  // namespace
}  // namespace dovel::test
