// The gallery as a person uses it over the controller's own store: Add and
// Update on the cards change the catalogue, a built-in with actions is
// previewed first, an edited one asks before its edits are replaced, the
// limit stops Add, and the Custom tab lists and shows published widgets.
#include <QQmlComponent>
#include <QQuickItem>
#include <QRegularExpression>
#include <QTranslator>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Dovel/Entry/AppFaces.hpp"
#include "DovelServer/Catalogue/HubStore.hpp"
#include "ViewDriver.hpp"
#include "support/Dovel/ControllerFixture.hpp"
#include "support/Dovel/KeyboardFocus.hpp"
#include "support/Dovel/QtApplication.hpp"
#include "support/Dovel/TestDesktop.hpp"

namespace dovel::test {
namespace {

// A translation installed while it lives: the source texts it knows, in its words.
class ScopedTranslation : public QTranslator {
 public:
  explicit ScopedTranslation(std::map<QString, QString> words) : words_(std::move(words)) {
    qtApplication();  // which translators are installed on
    QCoreApplication::installTranslator(this);
  }
  ~ScopedTranslation() override { QCoreApplication::removeTranslator(this); }

  QString translate(const char*, const char* source, const char*, int) const override {
    const auto found = words_.find(QString::fromUtf8(source));
    return found == words_.end() ? QString() : found->second;
  }
  [[nodiscard]] bool isEmpty() const override { return false; }

 private:
  std::map<QString, QString> words_;
};

class GalleryView : public ControllerFixture {
 protected:
  GalleryView() {
    for (const auto& row : builtInWidgets()) documents[row.resource] = "<p>" + row.slug + " today</p>";
  }
  void TearDown() override {
    view.reset();
    face.reset();
    ControllerFixture::TearDown();
  }

  void show() {
    controller().core.refresh();
    runtime.drain();
    face.emplace(controller());
    view.emplace("width: 460; height: 560\nWidgetGallery { anchors.fill: parent }", QSize(460, 560));
    ASSERT_TRUE(view->ready());
  }

  // The card of a built-in, and an item on it.
  QQuickItem* card(const std::string& slug) { return view->find(QString::fromStdString("card-" + slug)); }
  QQuickItem* on(const std::string& slug, const char* name) {
    auto* found = card(slug);
    return found ? view->find(name, found) : nullptr;
  }

  // Runs the controller's work until `done`, letting the view follow.
  bool until(const std::function<bool()>& done) {
    const bool reached = runtime.waitUntil(done);
    view->settle();
    return reached;
  }
  // Lets the controller finish what the view asked, whatever it was.
  void finish() {
    runtime.drain();
    view->settle();
  }
  // Add on a card, and what the controller does for it (naming a preview's launches).
  bool add(const std::string& slug) {
    const bool clicked = view->click(on(slug, "add"));
    finish();
    return clicked;
  }
  // The texts of the open preview's rows, top to bottom.
  QStringList rowTexts() {
    QStringList shown;
    std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
      if (!item->isVisible()) return;
      // Lines of what runs read as one text.
      if (const auto laidOut = item->property("laidOut"); laidOut.isValid()) {
        shown.append(laidOut.toMap().value("text").toString());
        return;
      }
      if (const auto text = item->property("text").toString(); !text.isEmpty()) shown.append(text);
      for (auto* child : item->childItems()) visit(child);
    };
    if (auto* actions = view->find("consentActions")) visit(actions);
    return shown;
  }
  // Its launch rows.
  QStringList launchRows() { return rowTexts().filter(QRegularExpression("^(Launch |Nothing on )")); }

  // The Apps built-in's actions waiting for consent on a published widget,
  // the consent sheet in place of the gallery.
  bool askConsentForAppsActions() {
    const auto apps = *controller().core.parts().store->publish("Apps", "<p>apps</p>");
    EXPECT_TRUE(
        controller().core.parts().store->setActions(apps, builtInActionDefinitions(*builtInWidget("app-launcher"))));
    view.reset();
    view.emplace(
        "Loader { anchors.centerIn: parent; active: Consent.pendingConsent.widgetId !== undefined;"
        " sourceComponent: Component { ConsentSheet {} } }",
        QSize(420, 620));
    controller().core.refresh();
    return until([&] { return controller().consent.pendingConsent().value().has_value(); });
  }

  const WidgetManifest* installed(const std::string& slug) {
    return controller().widgets.installedManifest(*builtInWidget(slug));
  }

  // A built-in as an older template left it, edited afterwards when asked.
  std::string installOlder(const std::string& slug, bool edited) {
    const auto* row = builtInWidget(slug);
    auto id = *controller().core.parts().store->publish(row->name, "<p>" + slug + " last year</p>",
                                                        {.builtInSlug = slug, .builtInVersion = row->version - 1});
    if (edited) {
      EXPECT_TRUE(controller().core.parts().store->update(id, "<p>" + slug + " as I like it</p>"));
    }
    return id;
  }

  std::optional<AppFaces> face;
  std::optional<ViewDriver> view;
};

TEST_F(GalleryView, AddInstallsABuiltInAndItsCardTurnsToADimmedCheckMark) {
  show();
  EXPECT_EQ(on("tap-demo", "installedMark"), nullptr);
  EXPECT_EQ(card("tap-demo")->opacity(), 1);
  EXPECT_EQ(view->find("limitBanner"), nullptr);
  EXPECT_EQ(view->find("updatesBanner"), nullptr);

  ASSERT_TRUE(view->click(on("tap-demo", "add")));
  ASSERT_TRUE(until([&] { return installed("tap-demo") != nullptr; }));
  EXPECT_EQ(view->find("allow"), nullptr) << "a built-in without actions is not previewed";
  EXPECT_NE(on("tap-demo", "installedMark"), nullptr);
  EXPECT_EQ(on("tap-demo", "add"), nullptr);
  EXPECT_DOUBLE_EQ(card("tap-demo")->opacity(), 0.6);
}

TEST_F(GalleryView, AddOnABuiltInWithActionsPreviewsThemByIdAndOnlyAllowInstalls) {
  show();
  ASSERT_TRUE(add("app-launcher"));
  ASSERT_TRUE(view->find("consentActions")) << "the preview sheet is open";
  EXPECT_EQ(launchRows().size(), 6) << "each launch action, by id";
  EXPECT_EQ(view->find("consentTitle")->property("text").toString(), "Allow “Apps” to control your computer?");

  ASSERT_TRUE(view->click("notNow"));
  finish();
  EXPECT_EQ(view->find("consentActions"), nullptr);
  EXPECT_EQ(installed("app-launcher"), nullptr) << "Not now installs nothing";
  EXPECT_NE(on("app-launcher", "add"), nullptr);

  ASSERT_TRUE(add("app-launcher"));
  ASSERT_TRUE(view->click("allow"));
  ASSERT_TRUE(until([&] { return installed("app-launcher") != nullptr; }));
  EXPECT_EQ(view->find("consentActions"), nullptr);
  EXPECT_TRUE(controller().consent.actionStatus().value().at(installed("app-launcher")->id).consented);
}

// A double click on Add reads the preview twice before the sheet is up: the
// one sheet keeps the showing its question and rows were decided with.
TEST_F(GalleryView, ADoubleClickOnAddBringsUpOneSheetThatKeepsItsNameAndRows) {
  show();
  ASSERT_TRUE(view->doubleClick(on("app-launcher", "add")));
  finish();
  ASSERT_TRUE(view->find("consentActions")) << "the preview sheet is open";
  EXPECT_EQ(view->find("consentTitle")->property("text").toString().toStdString(),
            "Allow “Apps” to control your computer?");
  EXPECT_EQ(launchRows().size(), 6);

  ASSERT_TRUE(view->click("allow"));
  ASSERT_TRUE(until([&] { return installed("app-launcher") != nullptr; }));
  EXPECT_EQ(view->find("consentActions"), nullptr) << "one Allow closes the one sheet";
}

// The preview names what each tile starts as the desktop does, in the very
// rows the consent sheet shows for the same actions.
TEST_F(GalleryView, ThePreviewNamesEachLaunchAsTheConsentSheetDoes) {
  TestDesktop desktop(home.path());
  desktop.install("thunderbird", "Thunderbird", "x-scheme-handler/mailto;");
  desktop.install("org.gnome.TextEditor", "Text Editor", "text/plain;");
  desktop.install("org.gnome.SoundRecorder", "Sound Recorder", "");
  show();
  ASSERT_TRUE(add("app-launcher"));
  const auto previewed = launchRows();
  EXPECT_THAT(previewed, ::testing::ElementsAre("Launch Thunderbird (mail links)",  // open_mail
                                                "Nothing on this computer opens text message links",
                                                "Launch Text Editor (text files)",  // open_notes
                                                "Nothing on this computer opens calendar files",
                                                "Launch Stocks (not on this computer)",
                                                "Launch Sound Recorder"));  // open_voicememos
  ASSERT_TRUE(view->click("notNow"));
  finish();

  ASSERT_TRUE(askConsentForAppsActions());
  EXPECT_EQ(launchRows(), previewed);
}

// On a computer without the recorder, the preview names it all the same,
// not by the id of the desktop entry it looks for.
TEST_F(GalleryView, ThePreviewNamesAnApplicationThatIsNotHereNotItsEntrysId) {
  TestDesktop desktop(home.path());
  show();
  ASSERT_TRUE(add("app-launcher"));
  EXPECT_THAT(launchRows(), ::testing::Contains("Launch Sound Recorder (not on this computer)"));
}

// Where the reader's language is installed, the launch rows speak it as the
// texts around them do, in the preview and the consent sheet alike.
TEST_F(GalleryView, TheLaunchRowsAreTranslatedAsTheTextsAroundThem) {
  TestDesktop desktop(home.path());
  desktop.install("thunderbird", "Thunderbird", "x-scheme-handler/mailto;");
  desktop.install("org.gnome.SoundRecorder", "Sound Recorder", "");
  const ScopedTranslation german({{"Launch %1", "%1 starten"},
                                  {"Launch %1 (%2)", "%1 starten (%2)"},
                                  {"Launch %1 (not on this computer)", "%1 starten (nicht auf diesem Computer)"},
                                  {"Nothing on this computer opens %1", "Nichts auf diesem Computer öffnet %1"},
                                  {"mail links", "Mail-Links"},
                                  {"text message links", "SMS-Links"},
                                  {"text files", "Textdateien"},
                                  {"calendar files", "Kalenderdateien"},
                                  {"Not now", "Nicht jetzt"}});
  const QStringList translated{"Thunderbird starten (Mail-Links)",
                               "Nichts auf diesem Computer öffnet SMS-Links",
                               "Nichts auf diesem Computer öffnet Textdateien",
                               "Nichts auf diesem Computer öffnet Kalenderdateien",
                               "Stocks starten (nicht auf diesem Computer)",
                               "Sound Recorder starten"};
  show();
  ASSERT_TRUE(add("app-launcher"));
  EXPECT_EQ(view->find("notNow")->property("text").toString(), "Nicht jetzt");
  EXPECT_EQ(rowTexts(), translated);
  ASSERT_TRUE(view->click("notNow"));
  finish();

  ASSERT_TRUE(askConsentForAppsActions());
  EXPECT_EQ(view->find("notNow")->property("text").toString(), "Nicht jetzt");
  EXPECT_EQ(rowTexts(), translated);
}

// The gallery window worked from the keys: Tab rings each button it
// reaches, Return, Enter and Space press it, Escape and Ctrl+W close the
// window unless a question is open.
TEST_F(GalleryView, TabRingsTheButtonsWhichTheKeysPressAndEscapeOrCtrlWCloses) {
  show();
  view.reset();
  QQmlEngine engine;
  engine.addImportPath("qrc:/qt/qml");
  QQmlComponent component(&engine, QUrl("qrc:/qt/qml/Dovel/qml/GalleryWindow.qml"));
  std::unique_ptr<QObject> made(component.create());
  auto* window = qobject_cast<QQuickWindow*>(made.get());
  ASSERT_TRUE(window) << component.errorString().toStdString();
  const auto open = [&] {
    window->show();
    window->requestActivate();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    QCoreApplication::processEvents();
  };
  open();
  KeyboardFocus keys(*window);
  EXPECT_EQ(keys.tabs(window->contentItem(), 5), "galleryTabs add add add add") << "the tabs, each card's Add, ringed";

  // The card of the button that holds the keys.
  const auto cardOfFocus = [&]() -> std::string {
    for (auto* item = keys.holder(); item; item = item->parentItem()) {
      if (item->objectName().startsWith("card-")) return item->objectName().mid(5).toStdString();
    }
    return {};
  };
  const auto settle = [&] {
    runtime.drain();
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  };
  // Back to the first card; Return, Enter and Space each add the card they are on.
  keys.press(Qt::Key_Tab);
  keys.press(Qt::Key_Tab);
  ASSERT_EQ(cardOfFocus(), "tap-demo");
  keys.press(Qt::Key_Return);
  settle();
  EXPECT_TRUE(installed("tap-demo"));
  ASSERT_EQ(cardOfFocus(), "system") << "the keys go on to the next card";
  keys.press(Qt::Key_Enter);
  settle();
  EXPECT_TRUE(installed("system"));

  // Add on the Apps card by Space opens the preview, which Escape answers without closing the window.
  for (int i = 0; i < 6 && cardOfFocus() != "app-launcher"; ++i) keys.press(Qt::Key_Tab);
  ASSERT_EQ(cardOfFocus(), "app-launcher");
  keys.press(Qt::Key_Space);
  settle();
  ASSERT_NE(window->findChild<QObject*>("actionPreview"), nullptr);
  EXPECT_TRUE(window->findChild<QObject*>("actionPreview")->property("opened").toBool());
  keys.press(Qt::Key_Escape);
  settle();
  EXPECT_FALSE(window->findChild<QObject*>("actionPreview")->property("opened").toBool());
  EXPECT_TRUE(window->isVisible()) << "Escape answered the question only";
  EXPECT_EQ(installed("app-launcher"), nullptr);

  keys.press(Qt::Key_Escape);
  EXPECT_FALSE(window->isVisible());
  open();
  keys.press(Qt::Key_W, Qt::ControlModifier);
  EXPECT_FALSE(window->isVisible());
}

// Add pressed from the keys turns to a check mark: the keys go on with the
// ring to the next card's button, or the one before from the last card, so
// the next Space adds the card it rings; with no button left, the tab switch
// holds them.
TEST_F(GalleryView, AddByKeysHandsTheKeysToTheNextCardsButton) {
  controller().consent.setAutoConsentEnabled(true);  // every Add installs at once
  show();
  KeyboardFocus keys(view->window());
  const auto holds = [&](const std::string& slug) {
    auto* button = on(slug, "add");
    return button && keys.holder() == button && KeyboardFocus::ringed(button)
               ? ::testing::AssertionSuccess()
               : ::testing::AssertionFailure()
                     << "the keys are on " << (keys.holder() ? keys.holder()->objectName().toStdString() : "nothing");
  };
  const auto press = [&](Qt::Key key, const std::string& slug) {
    keys.press(key);
    return until([&] { return installed(slug) != nullptr; });
  };
  keys.press(Qt::Key_Tab);
  keys.press(Qt::Key_Tab);
  ASSERT_TRUE(holds("tap-demo"));
  ASSERT_TRUE(press(Qt::Key_Space, "tap-demo"));
  EXPECT_TRUE(holds("system"));

  keys.press(Qt::Key_Tab);
  keys.press(Qt::Key_Tab);
  ASSERT_TRUE(holds("app-launcher"));
  ASSERT_TRUE(press(Qt::Key_Space, "app-launcher"));
  EXPECT_TRUE(holds("tutorial")) << "the last card hands back";
  ASSERT_TRUE(press(Qt::Key_Return, "tutorial"));
  EXPECT_TRUE(holds("system")) << "past the installed cards";
  ASSERT_TRUE(press(Qt::Key_Space, "system"));
  EXPECT_EQ(keys.holder(), view->find("galleryTabs"));
  EXPECT_TRUE(KeyboardFocus::ringed(keys.holder()));
}

// The Built-in/Custom switch is one Tab stop with the ring: Left and Right
// choose the tab beside, Space or Return the next; Ctrl+Tab and
// Ctrl+Page Down (with Shift, Page Up: back) turn the tabs from anywhere.
TEST_F(GalleryView, TheTabSwitchTakesTabWithTheRingAndTheKeysTurnIt) {
  show();
  KeyboardFocus keys(view->window());
  EXPECT_EQ(keys.tabs(view->window().contentItem(), 2), "galleryTabs add");
  keys.press(Qt::Key_Backtab, Qt::ShiftModifier);
  ASSERT_EQ(keys.holder(), view->find("galleryTabs"));
  const auto shown = [&] { return view->find("galleryTabs")->property("current").toString().toStdString(); };
  std::vector<std::string> seen;
  for (auto key : {Qt::Key_Right, Qt::Key_Right, Qt::Key_Left, Qt::Key_Left, Qt::Key_Space, Qt::Key_Return}) {
    keys.press(key);
    seen.push_back(shown());
  }
  EXPECT_THAT(seen, ::testing::ElementsAre("custom", "custom", "builtIn", "builtIn", "custom", "builtIn"));

  keys.press(Qt::Key_Tab);
  ASSERT_EQ(keys.holder(), on("tap-demo", "add"));
  seen.clear();
  for (auto [key, modifiers] : std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>>{
           {Qt::Key_Tab, Qt::ControlModifier},
           {Qt::Key_PageDown, Qt::ControlModifier},
           {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier},
           {Qt::Key_PageUp, Qt::ControlModifier}}) {
    keys.press(key, modifiers);
    seen.push_back(shown());
  }
  EXPECT_THAT(seen, ::testing::ElementsAre("custom", "builtIn", "custom", "builtIn"));
  keys.press(Qt::Key_PageDown, Qt::ControlModifier);
  EXPECT_NE(view->await("customEmpty"), nullptr) << "the chosen tab shows";
}

TEST_F(GalleryView, ThePreviewAndTheReplaceQuestionKeepTheKeysAndRingWhatTheyReach) {
  installOlder("tutorial", true);
  show();
  KeyboardFocus keys(view->window());
  const auto sheetOf = [&](const char* name) {
    return KeyboardFocus::popupItem(view->root()->findChild<QObject*>(name));
  };

  ASSERT_TRUE(add("app-launcher"));
  EXPECT_EQ(keys.tabs(sheetOf("actionPreview"), 3), "notNow allow notNow");
  keys.press(Qt::Key_Escape);
  finish();
  EXPECT_EQ(view->find("consentActions"), nullptr) << "Escape is Not now";
  ASSERT_TRUE(add("app-launcher"));
  EXPECT_EQ(keys.tabs(sheetOf("actionPreview"), 2), "notNow allow") << "a new showing starts afresh";
  keys.press(Qt::Key_Space);
  ASSERT_TRUE(until([&] { return installed("app-launcher") != nullptr; }));
  EXPECT_EQ(keys.holder(), on("tutorial", "update")) << "from the last card, the keys go back to the one before";

  const auto versionBefore = installed("tutorial")->version;
  ASSERT_TRUE(view->click(on("tutorial", "update")));
  EXPECT_EQ(keys.tabs(sheetOf("replaceChanges"), 3), "cancel confirmUpdate cancel");
  keys.press(Qt::Key_Space);
  finish();
  EXPECT_EQ(view->find("confirmUpdate"), nullptr);
  ASSERT_TRUE(view->click(on("tutorial", "update")));
  EXPECT_EQ(keys.tabs(sheetOf("replaceChanges"), 2), "cancel confirmUpdate");
  keys.press(Qt::Key_Space);
  ASSERT_TRUE(until([&] { return installed("tutorial")->version == versionBefore + 1; }));
}

TEST_F(GalleryView, WithAutoConsentOnAddInstallsABuiltInWithActionsAtOnce) {
  controller().consent.setAutoConsentEnabled(true);
  show();
  ASSERT_TRUE(view->click(on("app-launcher", "add")));
  EXPECT_EQ(view->find("consentActions"), nullptr);
  ASSERT_TRUE(until([&] { return installed("app-launcher") != nullptr; }));
}

TEST_F(GalleryView, UpdateReplacesAnUneditedWidgetAtOnceAndAsksBeforeReplacingEdits) {
  installOlder("system", false);
  const auto tutorial = installOlder("tutorial", true);
  show();
  ASSERT_NE(view->find("updatesBanner"), nullptr);
  EXPECT_EQ(view->find("updatesBanner")->property("text").toString(), "2 built-in widgets have updates.");

  ASSERT_TRUE(view->click(on("system", "update")));
  EXPECT_EQ(view->find("confirmUpdate"), nullptr);
  ASSERT_TRUE(until([&] { return installed("system")->builtInVersion == builtInWidget("system")->version; }));
  EXPECT_NE(on("system", "installedMark"), nullptr);
  EXPECT_EQ(view->find("updatesBanner")->property("text").toString(), "A built-in widget has an update.");

  const auto versionBefore = installed("tutorial")->version;
  ASSERT_TRUE(view->click(on("tutorial", "update")));
  ASSERT_NE(view->find("confirmUpdate"), nullptr) << "the edited widget asks first";
  ASSERT_TRUE(view->click("cancel"));
  finish();
  EXPECT_EQ(view->find("confirmUpdate"), nullptr);
  EXPECT_EQ(installed("tutorial")->version, versionBefore) << "Cancel updates nothing";

  ASSERT_TRUE(view->click(on("tutorial", "update")));
  view->type(Qt::Key_Escape);
  finish();
  EXPECT_EQ(view->find("confirmUpdate"), nullptr);
  EXPECT_EQ(installed("tutorial")->version, versionBefore) << "Escape dismisses as Cancel does";

  ASSERT_TRUE(view->click(on("tutorial", "update")));
  ASSERT_TRUE(view->click("confirmUpdate"));
  ASSERT_TRUE(until([&] { return installed("tutorial")->version == versionBefore + 1; }));
  EXPECT_EQ(installed("tutorial")->id, tutorial);
  EXPECT_EQ(view->find("confirmUpdate"), nullptr);
  EXPECT_EQ(view->find("updatesBanner"), nullptr);
}

TEST_F(GalleryView, AtTheLimitTheBannerShowsAndAddStaysDisabled) {
  for (int i = 0; i < 9; ++i) controller().core.parts().store->publish("Widget " + std::to_string(i), "<p>w</p>");
  show();
  auto* banner = view->find("limitBanner");
  ASSERT_TRUE(banner);
  EXPECT_EQ(banner->property("text").toString(), "Widget limit reached (9). Remove one to add another.");
  auto* add = on("tap-demo", "add");
  ASSERT_TRUE(add);
  EXPECT_FALSE(add->isEnabled());
  view->click(add);
  finish();
  EXPECT_EQ(installed("tap-demo"), nullptr);

  controller().widgets.deleteWidget(controller().widgets.widgets().value().front().id);
  ASSERT_TRUE(until([&] { return controller().widgets.widgets().value().size() == 8; }));
  EXPECT_EQ(view->find("limitBanner"), nullptr);
  EXPECT_TRUE(on("tap-demo", "add")->isEnabled());
}

TEST_F(GalleryView, TheCustomTabListsPublishedWidgetsAndShowOpensOne) {
  installOlder("system", false);
  const auto clock = *controller().core.parts().store->publish("Clock", "<p>clock</p>", {.source = WidgetSource::cli});
  show();
  ASSERT_TRUE(view->click("tab-custom"));
  auto* row = view->await(QString::fromStdString("custom-" + clock));
  ASSERT_TRUE(row);
  ASSERT_TRUE(view->click(view->find("show", row)));
  ASSERT_TRUE(until([&] { return controller().widgets.activeWidgetId().value() == clock; }));

  controller().widgets.deleteWidget(clock);
  ASSERT_TRUE(until([&] { return controller().widgets.widgets().value().size() == 1; }));
  EXPECT_NE(view->await("customEmpty"), nullptr) << "a built-in never counts as custom";
}

}  // namespace
}  // namespace dovel::test
