// The onboarding's tools page over the real controller and the platform's
// own agent files and command link, all in a temporary home: tabs clicked
// on the page, then the files looked at.
#include <QDesktopServices>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Dovel/Entry/AppFaces.hpp"
#include "Dovel/Platform/PlatformFiles.hpp"
#include "support/Dovel/KeyboardFocus.hpp"
#include "support/Dovel/LinuxPlatformFixture.hpp"
#include "support/Dovel/QtApplication.hpp"
#include "support/Dovel/RootViewWindow.hpp"

namespace dovel::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

QQuickItem* findItem(QQuickItem* root, const QString& name) {
  if (root->objectName() == name) return root;
  for (auto* child : root->childItems()) {
    if (auto* found = findItem(child, name)) return found;
  }
  return nullptr;
}

class ToolsPage : public LinuxPlatformFixture {
 protected:
  // Shows the page as the onboarding's last step does, once the
  // controller has read the statuses.
  void showPage() {
    useLinuxPlatform();
    face.emplace(controller());
    controller().tools.refreshMCPStatuses();
    controller().tools.refreshCLIStatus();
    runtime.drain();
    engine.addImportPath("qrc:/qt/qml");
    QQmlComponent component(&engine, QUrl("qrc:/qt/qml/Dovel/qml/ToolsPage.qml"));
    page.reset(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_TRUE(page) << component.errorString().toStdString();
    window.resize(420, 500);
    page->setParentItem(window.contentItem());
    page->setSize(window.size());
    window.show();
    settle();
  }

  // Runs the controller's work the page asked for, and lets the view follow.
  void settle() {
    runtime.drain();
    QCoreApplication::processEvents();
  }

  // Clicks the tab without running the work it asks for.
  void press(const QString& tabId) {
    auto* tab = findItem(page.get(), "tools-tab-" + tabId);
    ASSERT_TRUE(tab) << tabId.toStdString();
    QTest::mouseClick(&window, Qt::LeftButton, {},
                      tab->mapToScene(QPointF(tab->width() / 2, tab->height() / 2)).toPoint());
  }

  void click(const QString& tabId) {
    press(tabId);
    settle();
  }

  void applySelection() {
    QMetaObject::invokeMethod(page.get(), "applySelection");
    settle();
  }

  QString selected() const { return page->property("selected").toString(); }
  QVariant panel(const char* property) const { return findItem(page.get(), "tools-panel")->property(property); }
  // What the page says went wrong; empty while it shows nothing.
  std::string problem() const {
    auto* label = findItem(page.get(), "tools-problem");
    return label && label->parentItem()->isVisible() ? label->property("text").toString().toStdString() : "";
  }

  std::filesystem::path claudeFile() const { return userHome() / ".claude.json"; }
  std::filesystem::path codexFile() const { return userHome() / ".codex" / "config.toml"; }
  std::filesystem::path link() const { return userHome() / ".local" / "bin" / "dovel"; }
  bool linkExists() const { return std::filesystem::is_symlink(link()); }

  void TearDown() override {
    page.reset();
    face.reset();
    LinuxPlatformFixture::TearDown();
  }

  ScopedEnvironment homeVariable{"HOME", userHome().string()};
  ScopedEnvironment configHome{"XDG_CONFIG_HOME", (home.path() / "config").string()};
  ScopedEnvironment runtimeFolder{"XDG_RUNTIME_DIR", home.path().string()};
  QApplication& app = qtApplication();
  std::optional<AppFaces> face;
  QQmlEngine engine;
  QQuickWindow window;
  std::unique_ptr<QQuickItem> page;
};

TEST_F(ToolsPage, TheLibraryWritesNoAgentFileAndAChosenAgentIsRegistered) {
  showPage();
  EXPECT_EQ(selected(), "none");
  click("none");
  applySelection();
  EXPECT_FALSE(std::filesystem::exists(claudeFile()));
  EXPECT_FALSE(std::filesystem::exists(codexFile()));
  EXPECT_FALSE(linkExists());

  click("claude-code");
  EXPECT_EQ(selected(), "claude-code");
  EXPECT_THAT(readFile(claudeFile()), HasSubstr("\"dovel\""));
  EXPECT_EQ(face->tools.mcpStatuses()["claude-code"].toString(), "installed");
  EXPECT_FALSE(std::filesystem::exists(codexFile()));
  applySelection();
  EXPECT_THAT(readFile(claudeFile()), HasSubstr("\"dovel\""));

  click("codex");
  EXPECT_THAT(readFile(claudeFile()), Not(HasSubstr("\"dovel\"")));
  EXPECT_THAT(readFile(codexFile()), HasSubstr("[mcp_servers.dovel]"));

  click("none");
  EXPECT_THAT(readFile(codexFile()), Not(HasSubstr("[mcp_servers.dovel]")));
  EXPECT_FALSE(linkExists());
}

TEST_F(ToolsPage, ARegisteredAgentIsChosenOnOpeningAndTheOtherLosesItsEntry) {
  useLinuxPlatform();
  for (const char* agent : {"codex", "claude-code"}) controller().tools.setMCPRegistered(true, agent);
  runtime.drain();
  showPage();
  EXPECT_EQ(selected(), "claude-code");
  EXPECT_THAT(readFile(claudeFile()), HasSubstr("\"dovel\""));
  EXPECT_THAT(readFile(codexFile()), Not(HasSubstr("[mcp_servers.dovel]")));
}

TEST_F(ToolsPage, ASwitchMadeBeforeTheStatusesCaughtUpIsFinishedWhenTheSelectionIsApplied) {
  showPage();
  press("claude-code");
  press("codex");
  settle();
  // The page still read Claude Code as unregistered when Codex was chosen.
  EXPECT_THAT(readFile(claudeFile()), HasSubstr("\"dovel\""));

  applySelection();
  EXPECT_EQ(selected(), "codex");
  EXPECT_THAT(readFile(claudeFile()), Not(HasSubstr("\"dovel\"")));
  EXPECT_THAT(readFile(codexFile()), HasSubstr("[mcp_servers.dovel]"));
}

TEST_F(ToolsPage, TheCommandLineTabLinksTheToolAndHintsAtTheSearchPathWhileTheLinkIsOutsideIt) {
  showPage();
  click("cli");
  ASSERT_TRUE(linkExists());
  EXPECT_EQ(std::filesystem::read_symlink(link()), buildBin() / "dovel-cli");
  EXPECT_EQ(panel("description").toString(),
            "Publish widgets straight from your terminal with the `dovel` command — build and ship them by hand.");
  EXPECT_TRUE(panel("showsPathHint").toBool());
  EXPECT_EQ(findItem(page.get(), "tools-path-hint")->property("text").toString().toStdString(),
            "Add `" + link().parent_path().string() + "` to your PATH to use it.");

  click("none");
  EXPECT_FALSE(linkExists());
  EXPECT_FALSE(panel("showsPathHint").toBool());

  // A link made elsewhere while the library is chosen stays until the selection is applied again.
  std::filesystem::create_symlink(buildBin() / "dovel-cli", link());
  controller().tools.refreshCLIStatus();
  settle();
  click("none");
  EXPECT_TRUE(linkExists()) << "the chosen tab again writes nothing";
  applySelection();
  EXPECT_FALSE(linkExists());
}

// The tabs worked from the keys, as onboarding's "Choose your interface"
// shows them: Tab rings each, Return, Enter and Space choose the one ringed.
TEST_F(ToolsPage, TabReachesEachTabWithTheRingAndTheKeysChooseIt) {
  showPage();
  window.requestActivate();
  KeyboardFocus keys(window);
  EXPECT_EQ(keys.tabs(page.get(), 4), "tools-tab-none tools-tab-cli tools-tab-claude-code tools-tab-codex");

  keys.press(Qt::Key_Return);
  settle();
  EXPECT_EQ(selected(), "codex");
  EXPECT_THAT(readFile(codexFile()), HasSubstr("[mcp_servers.dovel]"));
  keys.press(Qt::Key_Tab, Qt::ShiftModifier);
  keys.press(Qt::Key_Space);
  settle();
  EXPECT_EQ(selected(), "claude-code");
  keys.press(Qt::Key_Tab, Qt::ShiftModifier);
  keys.press(Qt::Key_Enter);
  settle();
  EXPECT_EQ(selected(), "cli");
  EXPECT_TRUE(linkExists());
}

// The ring of a tab beside the chosen one stays clear of that one's pill,
// so that it shows whole on every side.
TEST_F(ToolsPage, ATabsRingStaysClearOfThePillBesideIt) {
  showPage();
  const QStringList tabs{"none", "cli", "claude-code", "codex"};
  const auto onScreen = [&](QQuickItem* item) { return item->mapRectToScene(QRectF(QPointF(), item->size())); };
  const auto tab = [&](qsizetype i) { return findItem(page.get(), "tools-tab-" + tabs[i]); };
  for (qsizetype chosen = 0; chosen < tabs.size(); ++chosen) {
    click(tabs[chosen]);
    for (const qsizetype beside : {chosen - 1, chosen + 1}) {
      if (beside < 0 || beside >= tabs.size()) continue;
      tab(beside)->forceActiveFocus(Qt::TabFocusReason);
      settle();
      auto* ring = findItem(tab(beside), "focusRing");
      ASSERT_TRUE(ring && ring->isVisible());
      const QRectF drawn = onScreen(ring);
      const QRectF pill = onScreen(tab(chosen));
      EXPECT_TRUE(drawn.right() < pill.left() || pill.right() < drawn.left())
          << tabs[beside].toStdString() << " beside " << tabs[chosen].toStdString();
    }
  }
}

// Takes the addresses the desktop would open, so none leaves the test.
class OpenedLinks : public QObject {
  Q_OBJECT

 public:
  OpenedLinks() { QDesktopServices::setUrlHandler("https", this, "open"); }
  ~OpenedLinks() override { QDesktopServices::unsetUrlHandler("https"); }

  QStringList opened;

 public Q_SLOTS:
  void open(const QUrl& url) { opened.append(url.toString()); }
};

// The chosen tab's link to its docs is reached by Tab like every control,
// with its ring, and Return opens it.
TEST_F(ToolsPage, TheDocsLinkTakesTabWithTheRingAndReturnOpensIt) {
  OpenedLinks links;
  showPage();
  click("cli");
  window.requestActivate();
  KeyboardFocus keys(window);
  auto* docs = findItem(page.get(), "tools-docs");
  ASSERT_TRUE(docs);
  // The link fades in with its tab's panel.
  ASSERT_TRUE(QTest::qWaitFor([&] { return docs->isVisible(); }));
  for (int i = 0; i < 8 && keys.holder() != docs; ++i) keys.press(Qt::Key_Tab);
  ASSERT_EQ(keys.holder(), docs) << "Tab never reached the docs link";
  EXPECT_TRUE(KeyboardFocus::ringed(docs));
  keys.press(Qt::Key_Return);
  EXPECT_EQ(links.opened, QStringList{"https://dovel.xyz/docs/cli"});
  EXPECT_EQ(selected(), "cli") << "the link chose nothing";
}

// A file of the user's where the link would go stops the command-line tab.
TEST_F(ToolsPage, AChoiceTheFilesRefuseSaysWhyOnThePageUntilAnotherChoice) {
  writeFile(codexFile(), "model = = broken\n");
  writeFile(places.systemBinFolder / "dovel", "#!/bin/sh\n");
  showPage();
  EXPECT_EQ(problem(), "");

  click("codex");
  EXPECT_THAT(problem(), HasSubstr(codexFile().string() + " is not valid TOML"));
  EXPECT_EQ(readFile(codexFile()), "model = = broken\n");

  click("cli");
  EXPECT_THAT(problem(), HasSubstr("is not a link already stands in " + places.systemBinFolder.string()));
  EXPECT_THAT(problem(), Not(HasSubstr("TOML"))) << "only what this choice changed";

  click("none");
  EXPECT_EQ(problem(), "") << "the library changes nothing here";
}

TEST_F(ToolsPage, TheSettingsMenusLinkSwitchSaysWhyItFailedUntilItWorks) {
  writeFile(places.systemBinFolder / "dovel", "#!/bin/sh\n");
  useLinuxPlatform();
  RootViewWindow view(controller());
  controller().tools.refreshCLIStatus();
  runtime.drain();
  // Chooses the switch as a click does (the menu closes), then opens the menu again.
  const auto toggleLink = [&] {
    QMetaObject::invokeMethod(view.find("settingsMenu"), "open");
    RootViewWindow::settle();
    QMetaObject::invokeMethod(view.find("cli"), "triggered");
    runtime.drain();
    QMetaObject::invokeMethod(view.find("settingsMenu"), "open");
    RootViewWindow::settle();
  };
  auto* note = view.find("cliProblem");
  ASSERT_TRUE(note);

  toggleLink();
  EXPECT_TRUE(note->property("visible").toBool());
  EXPECT_THAT(note->property("text").toString().toStdString(),
              HasSubstr("is not a link already stands in " + places.systemBinFolder.string()));

  std::filesystem::remove(places.systemBinFolder / "dovel");
  toggleLink();
  EXPECT_TRUE(std::filesystem::is_symlink(places.systemBinFolder / "dovel"));
  EXPECT_FALSE(note->property("visible").toBool());
}

// The path hint names the command in the code face, without the backticks
// that mark it in the sentence.
TEST_F(ToolsPage, TheSettingsMenusPathHintShowsTheCommandInTheCodeFace) {
  useLinuxPlatform();
  RootViewWindow view(controller());
  controller().tools.setCLIInstalled(true);
  runtime.drain();
  ASSERT_TRUE(controller().tools.cliInstall().value() == CLIInstallState::installed);
  ASSERT_FALSE(controller().tools.cliOnPath().value()) << "the link's folder is outside PATH here";
  view.click(qobject_cast<QQuickItem*>(view.find("settingsButton")));
  ASSERT_TRUE(view.find("settingsMenu")->property("opened").toBool());
  auto* hint = view.find("pathHint");
  ASSERT_TRUE(hint && hint->property("visible").toBool());
  auto* words = hint->property("contentItem").value<QQuickItem*>();
  ASSERT_TRUE(words);
  const auto shown = words->property("text").toString();
  EXPECT_FALSE(shown.contains('`')) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith("to use <span style=\"font-family: monospace\">dovel</span>")) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QString::fromStdString(controller().tools.cliInstallDirPath().value()).toHtmlEscaped()));
}

// The window is too narrow for a submenu on the menu's right: it opens on
// its left, covering neither its own item nor the rows below, even with
// the menu widened by a note.
TEST_F(ToolsPage, TheSettingsMenusSubmenusOpenBesideTheMenu) {
  writeFile(places.systemBinFolder / "dovel", "#!/bin/sh\n");
  useLinuxPlatform();
  RootViewWindow view(controller());
  controller().tools.setCLIInstalled(true);
  runtime.drain();
  auto* menu = view.find("settingsMenu");
  const auto sceneRect = [](QQuickItem* item) { return item->mapRectToScene(item->boundingRect()); };
  for (const char* name : {"appearance", "mcp"}) {
    SCOPED_TRACE(name);
    QMetaObject::invokeMethod(menu, "open");
    RootViewWindow::settle();
    QQuickItem* opener = nullptr;
    for (int i = 0; i < menu->property("count").toInt() && !opener; ++i) {
      QQuickItem* item = nullptr;
      QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
      auto* subMenu = item ? item->property("subMenu").value<QObject*>() : nullptr;
      if (subMenu && subMenu->objectName() == name) opener = item;
    }
    ASSERT_TRUE(opener);
    QMetaObject::invokeMethod(opener, "triggered");  // as a click or the Right key does
    RootViewWindow::settle();
    auto* subMenu = opener->property("subMenu").value<QObject*>();
    ASSERT_TRUE(subMenu->property("opened").toBool());
    auto* shown = KeyboardFocus::popupItem(subMenu);
    const QRectF beside = sceneRect(shown);
    EXPECT_TRUE(QRectF(QPointF(0, 0), view.window().size()).contains(beside));
    for (auto* covered :
         {opener, qobject_cast<QQuickItem*>(view.find("cli")), qobject_cast<QQuickItem*>(view.find("cliProblem"))}) {
      if (!covered) continue;  // find() has failed the test
      EXPECT_FALSE(beside.intersects(sceneRect(covered)))
          << covered->property("text").toString().toStdString() << " lies under the submenu";
    }
    QMetaObject::invokeMethod(menu, "close");
    RootViewWindow::settle();
  }
}

// With a note too wide for the room beside the menu, the MCP submenu keeps
// the width its note reads at and opens over the menu instead.
TEST_F(ToolsPage, ASubmenuWithNoRoomBesideTheMenuKeepsAReadableWidth) {
  writeFile(codexFile(), "[mcp_servers.dovel]\ncommand = \"/old/dovel-mcp\"\n");
  std::filesystem::permissions(codexFile(), std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  useLinuxPlatform();
  RootViewWindow view(controller());
  controller().tools.refreshMCPStatuses();
  runtime.drain();
  view.click(qobject_cast<QQuickItem*>(view.find("settingsButton")));
  auto* menu = view.find("settingsMenu");
  ASSERT_TRUE(menu->property("opened").toBool());
  QQuickItem* opener = nullptr;
  for (int i = 0; i < menu->property("count").toInt() && !opener; ++i) {
    QQuickItem* item = nullptr;
    QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
    auto* subMenu = item ? item->property("subMenu").value<QObject*>() : nullptr;
    if (subMenu && subMenu->objectName() == "mcp") opener = item;
  }
  ASSERT_TRUE(opener);
  view.click(opener);
  RootViewWindow::settle();
  auto* mcp = view.find("mcp");
  ASSERT_TRUE(mcp->property("opened").toBool());
  auto* shown = KeyboardFocus::popupItem(mcp);
  auto* note = qobject_cast<QQuickItem*>(view.find("mcpNote-codex"));
  ASSERT_TRUE(shown && note);
  EXPECT_GE(note->width(), note->property("readableWidth").toReal()) << "the note wraps at its own width";
  EXPECT_EQ(shown->width(), mcp->property("implicitWidth").toReal());
  EXPECT_TRUE(QRectF(QPointF(0, 0), view.window().size()).contains(shown->mapRectToScene(shown->boundingRect())));
}

TEST_F(ToolsPage, TheSettingsMenuSaysWhyAReadOnlyAgentFileIsLeftAsItIs) {
  writeFile(codexFile(), "[mcp_servers.dovel]\ncommand = \"/old/dovel-mcp\"\n");
  std::filesystem::permissions(codexFile(), std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  useLinuxPlatform();
  RootViewWindow view(controller());
  controller().tools.refreshMCPStatuses();
  runtime.drain();
  QMetaObject::invokeMethod(view.find("settingsMenu"), "open");
  RootViewWindow::settle();

  auto* note = view.find("mcpNote-codex");
  ASSERT_TRUE(note);
  EXPECT_EQ(note->property("text").toString().toStdString(),
            codexFile().string() + " is read-only, so Dovel left it as it is. Make it writable (chmod u+w " +
                codexFile().string() + "), then try again.");
  EXPECT_EQ(view.find("mcpNote-claude-code")->property("text").toString(), "") << "no file, nothing to say";
}

}  // namespace
}  // namespace dovel::test

#include "ToolsPageTests.moc"
