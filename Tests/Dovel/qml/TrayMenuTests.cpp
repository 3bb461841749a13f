// The tray menu as the program loads it: its items, and what each does to
// the controller, the settings, the login item and the main window.
#include <QtQml/qqml.h>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQmlListReference>
#include <QQuickWindow>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "Dovel/Entry/AppFaces.hpp"
#include "Dovel/Platform/AutostartLoginItem.hpp"
#include "Dovel/Theme/BirdImageProvider.hpp"
#include "support/Dovel/ControllerFixture.hpp"
#include "support/Dovel/KeyboardFocus.hpp"
#include "support/Dovel/Ports.hpp"
#include "support/Dovel/QtApplication.hpp"

namespace dovel::test {
namespace {

// One menu item as the tests compare it. The defaults describe a plain enabled item, so
// `{.separator = true}` is a separator with empty text. The defaulted equality lets whole menus be
// checked with one EXPECT_EQ.
struct MenuLine {
  std::string text;
  bool separator = false;
  bool checkable = false;
  bool checked = false;
  bool enabled = true;
  friend bool operator==(const MenuLine&, const MenuLine&) = default;
};

// Lets gtest print menus readably when a check fails. A separator prints as "---", a checkable
// item adds " [x]" or " [ ]", and a disabled one adds " (disabled)". For example, the checked
// toggle prints "Keep server running in background [x]".
std::ostream& operator<<(std::ostream& out, const MenuLine& line) {
  return out << (line.separator ? "---" : line.text) << (line.checkable ? (line.checked ? " [x]" : " [ ]") : "")
             << (line.enabled ? "" : " (disabled)");
}

// A depth-first search that returns the first match in pre-order, hidden items included, or null
// when no item has that name. `item` must not be null.
QQuickItem* itemNamed(QQuickItem* item, const QString& name) {
  if (item->objectName() == name) return item;
  for (auto* child : item->childItems()) {
    if (auto* found = itemNamed(child, name)) return found;
  }
  return nullptr;
}

// `load` sets `engine`, `main` and `tray`, so each test makes its AppFaces first and then calls
// `load` before it uses them.
class TrayMenu : public ControllerFixture {
 protected:
  // Loads the main window over the face the test made.
  void load() {
    // The application object must exist before the engine is made.
    qtApplication();
    engine = std::make_unique<QQmlApplicationEngine>();
    engine->addImportPath("qrc:/qt/qml");
    // The engine takes ownership of the provider, so it is never deleted here.
    engine->addImageProvider(BirdImageProvider::providerId, new BirdImageProvider);
    engine->load(QUrl("qrc:/qt/qml/Dovel/qml/Main.qml"));
    ASSERT_FALSE(engine->rootObjects().isEmpty());
    // The first root object that Main.qml makes is taken as the main window.
    main = qobject_cast<QQuickWindow*>(engine->rootObjects().front());
    ASSERT_TRUE(main);
    // The tray is found by objectName among the main window's children, not as a root object.
    tray = main->findChild<QObject*>("dovel-tray");
    ASSERT_TRUE(tray);
  }

  [[nodiscard]] std::vector<QObject*> items() const {
    // The items are read through the QML list property `items` on the tray's `menu` object, so
    // they keep menu order.
    QQmlListReference list(tray->property("menu").value<QObject*>(), "items");
    std::vector<QObject*> found;
    for (qsizetype i = 0; i < list.count(); ++i) found.push_back(list.at(i));
    return found;
  }

  // Takes a snapshot of five properties per item, in order, so a comparison also checks the order
  // and where the separator sits.
  [[nodiscard]] std::vector<MenuLine> lines() const {
    std::vector<MenuLine> shown;
    for (auto* item : items()) {
      shown.push_back({item->property("text").toString().toStdString(), item->property("separator").toBool(),
                       item->property("checkable").toBool(), item->property("checked").toBool(),
                       item->property("enabled").toBool()});
    }
    return shown;
  }

  // Chooses the item as a click does.
  void choose(const std::string& text) const {
    // The first item whose text matches exactly is used, "…" character included. A text that is
    // not found adds a non-fatal failure and the test goes on.
    for (auto* item : items()) {
      if (item->property("text").toString().toStdString() == text) {
        QMetaObject::invokeMethod(item, "activate");
        return;
      }
    }
    ADD_FAILURE() << "no item " << text;
  }

  // Drops the engine, and with it the windows it loaded, before the fixture's own teardown runs.
  void TearDown() override {
    engine.reset();
    ControllerFixture::TearDown();
  }

  // `main` and `tray` are not owned here; they belong to the engine's object tree.
  std::unique_ptr<QQmlApplicationEngine> engine;
  QQuickWindow* main = nullptr;
  QObject* tray = nullptr;
};

// On a fresh fixture the toggle is checked, and the separator parts it from the other three items.
TEST_F(TrayMenu, HoldsTheFourItemsInOrderWithTheToggleOn) {
  AppFaces face(controller());
  load();
  EXPECT_EQ(tray->property("tooltip").toString(), "Dovel");
  EXPECT_EQ(lines(), (std::vector<MenuLine>{
                         {.text = "Keep server running in background", .checkable = true, .checked = true},
                         {.separator = true},
                         {.text = "Open Dovel"},
                         {.text = "Check for Updates…"},
                         {.text = "Quit Dovel"},
                     }));
}

// A window of Dovel's look in either look, worked with the keys alone.
TEST_F(TrayMenu, CheckForUpdatesTellsWhereUpdatesComeFromInADovelDialog) {
  AppFaces face(controller());
  load();
  // The notice is made together with the main window and stays hidden until its item is chosen.
  auto* notice = qobject_cast<QQuickWindow*>(tray->property("updatesNotice").value<QObject*>());
  ASSERT_TRUE(notice) << "a window of Dovel's own, not a stock message box";
  EXPECT_EQ(notice->title(), "Check for Updates");
  EXPECT_EQ(notice->property("text").toString(), "Dovel does not update itself.");
  // Both ways it runs: from its package, and from a build folder.
  const auto details = notice->property("informativeText").toString();
  EXPECT_TRUE(details.contains("newer dovel package")) << details.toStdString();
  EXPECT_TRUE(details.contains("build folder")) << details.toStdString();
  EXPECT_FALSE(notice->isVisible());

  // Reads `Theme.<name>` in the notice's own QML context, so the colour compared is the one the
  // dialog sees.
  const auto themeColor = [&](const char* name) {
    return QQmlExpression(qmlContext(notice), notice, QString("Theme.") + name).evaluate().value<QColor>();
  };
  // Two looks times three closing keys: the dialog is opened and closed six times.
  for (const bool dark : {false, true}) {
    appearance->dark = dark;
    // Setting the fixture's value alone changes nothing; the push passes it on to the QML side.
    controller().appearance.pushAppearance();
    SCOPED_TRACE(dark ? "dark" : "light");
    for (const Qt::Key closer : {Qt::Key_Return, Qt::Key_Escape, Qt::Key_Space}) {
      choose("Check for Updates…");
      // Lets the dialog's showing take effect before it is checked.
      QCoreApplication::processEvents();
      ASSERT_TRUE(notice->isVisible());
      EXPECT_EQ(notice->color(), themeColor(dark ? "bgDark" : "bgLight"));
      auto* ok = itemNamed(notice->contentItem(), "updates-ok");
      ASSERT_TRUE(ok);
      KeyboardFocus keys(*notice);
      // Space is tried only after Tab has put focus on OK, while Return and Escape are pressed
      // straight after opening.
      if (closer == Qt::Key_Space) {
        keys.press(Qt::Key_Tab);
        EXPECT_EQ(keys.holder(), ok);
        EXPECT_TRUE(KeyboardFocus::ringed(ok)) << "the keys' ring shows on OK";
      }
      keys.press(closer);
      EXPECT_FALSE(notice->isVisible()) << "closed by key " << closer;
    }
  }
}

TEST_F(TrayMenu, TheToggleStoresTheSettingThenTheLoginItemWhileTheHubKeepsServing) {
  // The hub is serving before the menu loads, so its device port can be checked again at the end.
  startOnboarded();
  AppFaces face(controller());
  load();
  const int port = controller().core.listeningPorts()->devicePort;
  // Drops the calls made while starting and loading, so only the toggle's own calls are counted.
  loginItem->calls.clear();

  choose("Keep server running in background");
  EXPECT_FALSE(settings.serverAlwaysOn());
  // A fresh AppSettings reads the file itself, which shows the value reached the disk and not only
  // memory.
  EXPECT_EQ(AppSettings(home.path() / "settings.conf").serverAlwaysOn(), false) << "written to the file at once";
  EXPECT_EQ(loginItem->calls, std::vector<bool>{false});
  EXPECT_FALSE(lines().front().checked);

  choose("Keep server running in background");
  EXPECT_TRUE(settings.serverAlwaysOn());
  EXPECT_EQ(loginItem->calls, (std::vector<bool>{false, true}));
  EXPECT_TRUE(lines().front().checked);

  // Runs queued runtime work before checking that switching the toggle twice left the hub serving.
  runtime.drain();
  EXPECT_TRUE(controller().core.running().value());
  EXPECT_TRUE(accepts(port));
}

TEST_F(TrayMenu, OpenDovelReopensTheClosedMainWindowAndQuitAsksTheApplicationToEnd) {
  AppFaces face(controller());
  load();
  // The window is shown once first: showing it starts the hub, while closing it only hides it.
  main->show();
  QCoreApplication::processEvents();
  EXPECT_TRUE(controller().core.didStart());
  main->close();
  QCoreApplication::processEvents();
  EXPECT_FALSE(main->isVisible());
  loginItem->calls.clear();

  choose("Open Dovel");
  QCoreApplication::processEvents();
  EXPECT_TRUE(main->isVisible());
  EXPECT_EQ(loginItem->calls, std::vector<bool>{true}) << "showing the window applies the login item again";

  // Only the engine's quit signal is watched, so the application does not really end during the
  // test.
  QSignalSpy quit(engine.get(), &QQmlEngine::quit);
  choose("Quit Dovel");
  EXPECT_EQ(quit.count(), 1);
}

TEST_F(TrayMenu, AnEntrySwitchedOffInTheDesktopsSettingsStaysOffAndTheToggleShowsIt) {
  const auto folder = home.path() / "config/autostart";
  // A real autostart item, writing under the test's home, is used here in place of the recording
  // one.
  auto item = std::make_shared<AutostartLoginItem>(folder, "/opt/Dovel/Dovel");
  realLoginItem = item;
  const std::string entry =
      "[Desktop Entry]\nType=Application\nName=Dovel\nExec=\"/opt/Dovel/Dovel\"\nX-GNOME-Autostart-enabled=false\n";
  std::filesystem::create_directories(folder);
  // Written and read back in binary, so the later check compares exact bytes.
  std::ofstream(folder / "dovel.desktop", std::ios::binary) << entry;
  const auto entryText = [&] {
    std::ifstream in(folder / "dovel.desktop", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };

  AppFaces face(controller());
  load();
  // The window is shown twice because showing it applies the login item, yet each time the file
  // must stay byte for byte the same.
  for (int shown = 0; shown < 2; ++shown) {
    main->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(entryText(), entry) << "the user's choice stands";
    EXPECT_FALSE(lines().front().checked);
    EXPECT_FALSE(AppSettings(home.path() / "settings.conf").serverAlwaysOn());
    main->close();
    QCoreApplication::processEvents();
  }

  // Choosing the unchecked toggle switches it on, which enables the entry.
  choose("Keep server running in background");
  EXPECT_EQ(item->status(), LoginItemStatus::enabled) << "switched on again in Dovel";
  EXPECT_TRUE(lines().front().checked);
}

}  // namespace
}  // namespace dovel::test
