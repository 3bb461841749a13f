// The consent sheet as a person meets it over the controller's own hub:
// Return allows and a device's action call turns from 403 to 202, revoking
// turns it back, Escape puts the question off, and outside names and
// commands show as plain text with the command's warning.
#include <QQuickItem>

#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Dovel/Entry/AppFaces.hpp"
#include "Dovel/Widgets/BuiltInWidget.hpp"
#include "DovelServer/Catalogue/HubStore.hpp"
#include "DovelServer/Pairing/PairingService.hpp"
#include "ViewDriver.hpp"
#include "support/Dovel/ControllerFixture.hpp"
#include "support/Dovel/TestDevice.hpp"

namespace dovel::test {
namespace {

class ConsentSheetView : public ControllerFixture {
 protected:
  void TearDown() override {
    view.reset();
    face.reset();
    ControllerFixture::TearDown();
  }

  void show() {
    face.emplace(controller());
    // Presented as the main window does: while the controller holds a request.
    view.emplace(
        "Loader { anchors.centerIn: parent; active: Consent.pendingConsent.widgetId !== undefined;"
        " sourceComponent: Component { ConsentSheet {} } }",
        QSize(420, 620));
    ASSERT_TRUE(view->ready());
  }

  // Runs the controller's work until `done`, letting the view follow.
  bool until(const std::function<bool()>& done) {
    const bool reached = runtime.waitUntil(done);
    view->settle();
    return reached;
  }

  // The rows' texts as the sheet shows them.
  QStringList rows() {
    QStringList texts;
    std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
      if (!item->isVisible()) return;
      const auto text = item->property("text").toString();
      if (text.startsWith("Launch ") || text.startsWith("Run any command: ") || text.startsWith("Nothing on "))
        texts.append(text);
      for (auto* child : item->childItems()) visit(child);
    };
    if (auto* actions = view->find("consentActions")) visit(actions);
    return texts;
  }

  std::optional<AppFaces> face;
  std::optional<ViewDriver> view;
};

TEST_F(ConsentSheetView, ReturnAllowsTheDevicesActionAndRevokingTakesItBack) {
  startOnboarded();
  auto& hub = controller();
  TestDevice device("https://127.0.0.1:" + std::to_string(hub.core.listeningPorts()->devicePort),
                    hub.core.parts().credential->fingerprint,
                    hub.core.parts().pairing->currentPairingToken(runtime.now()), "tablet");
  ASSERT_TRUE(device.paired());
  const auto lights = *hub.core.parts().store->publish("Lights", "<p>lights</p>");
  EXPECT_TRUE(hub.core.parts().store->setActions(
      lights, {{.actionId = "toggle", .capability = WidgetCapability::launchApp("/bin/true")}}));
  const auto call = [&] {
    auto answer = device.client().invokeAction(lights, "toggle", JSONValue(JSONValue::Object{}));
    return answer ? 202 : std::get<DovelClientError>(answer.error()).status;
  };
  EXPECT_EQ(call(), 403);

  show();
  EXPECT_EQ(view->find("allow"), nullptr) << "no sheet before the controller asks";
  hub.core.refresh();
  ASSERT_TRUE(until([&] { return hub.consent.pendingConsent().value().has_value(); }));
  ASSERT_NE(view->find("allow"), nullptr);
  EXPECT_EQ(view->find("consentTitle")->property("text").toString(), "Allow “Lights” to control your computer?");
  EXPECT_EQ(view->find("consentWarning"), nullptr) << "launching an app needs no warning";

  view->type(Qt::Key_Return);
  ASSERT_TRUE(until([&] { return hub.consent.actionStatus().value().at(lights).consented; }));
  EXPECT_EQ(view->find("allow"), nullptr) << "the answer closes the sheet";
  EXPECT_EQ(call(), 202);

  face->consent.revokeConsent(QString::fromStdString(lights));
  ASSERT_TRUE(until([&] { return !hub.consent.actionStatus().value().at(lights).consented; }));
  EXPECT_EQ(call(), 403);
  EXPECT_EQ(view->find("allow"), nullptr) << "a revoked widget is not asked about again by itself";
}

// The Apps widget's tiles open what the desktop chooses for each kind: the
// sheet names it as the desktop does, and says so when nothing here opens one.
TEST_F(ConsentSheetView, LaunchRowsNameWhatTheDesktopRunsAndSayWhenNothingOpensAKind) {
  namespace fs = std::filesystem;
  // This desktop is only the test's folder.
  ScopedEnvironment dataDirs{"XDG_DATA_DIRS", (home.path() / "none").string()};
  ScopedEnvironment configHome{"XDG_CONFIG_HOME", (home.path() / "config").string()};
  ScopedEnvironment configDirs{"XDG_CONFIG_DIRS", (home.path() / "none").string()};
  ScopedEnvironment path{"PATH", (home.path() / "bin").string()};
  for (auto folder : {"bin", "data/applications", "config"}) fs::create_directories(home.path() / folder);
  const auto install = [&](const std::string& id, const std::string& name, const std::string& types) {
    std::ofstream(home.path() / "bin" / id) << "#!/bin/sh\n";
    fs::permissions(home.path() / "bin" / id, fs::perms::owner_all);
    std::ofstream(home.path() / "data/applications" / (id + ".desktop"))
        << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=" << id << " %u\nMimeType=" << types << "\n";
  };
  install("thunderbird", "Thunderbird", "x-scheme-handler/mailto;");
  install("org.gnome.TextEditor", "Text Editor", "text/plain;");
  install("org.gnome.SoundRecorder", "Sound Recorder", "");
  const auto apps = *controller().core.parts().store->publish("Apps", "<p>apps</p>");
  EXPECT_TRUE(
      controller().core.parts().store->setActions(apps, builtInActionDefinitions(*builtInWidget("app-launcher"))));

  show();
  controller().core.refresh();
  ASSERT_TRUE(until([&] { return controller().consent.pendingConsent().value().has_value(); }));
  EXPECT_THAT(rows(), ::testing::ElementsAre("Launch Thunderbird (mail links)",  // open_mail
                                             "Nothing on this computer opens text message links",
                                             "Launch Text Editor (text files)",  // open_notes
                                             "Nothing on this computer opens calendar files",
                                             "Launch Stocks (not on this computer)",
                                             "Launch Sound Recorder"));  // open_voicememos
}

TEST_F(ConsentSheetView, NotNowAndEscapePutTheQuestionOffAndGrantNothing) {
  const auto a = *controller().core.parts().store->publish("A", "<p>a</p>");
  EXPECT_TRUE(controller().core.parts().store->setActions(
      a, {{.actionId = "x", .capability = WidgetCapability::launchApp("Files")}}));
  const auto b = *controller().core.parts().store->publish("B", "<p>b</p>");
  EXPECT_TRUE(controller().core.parts().store->setActions(
      b, {{.actionId = "y", .capability = WidgetCapability::launchApp("Files")}}));
  show();
  controller().core.refresh();
  ASSERT_TRUE(until([&] { return controller().consent.pendingConsent().value().has_value(); }));
  const auto first = controller().consent.pendingConsent().value()->widgetId;

  ASSERT_TRUE(view->click("notNow"));
  EXPECT_EQ(view->find("allow"), nullptr) << "the answer closes the sheet at once";
  controller().core.refresh();
  ASSERT_TRUE(until([&] {
    return controller().consent.pendingConsent().value() &&
           controller().consent.pendingConsent().value()->widgetId != first;
  })) << "the other widget is asked about next";
  view->type(Qt::Key_Escape);
  EXPECT_EQ(view->find("allow"), nullptr);
  controller().core.refresh();
  runtime.drain();
  view->settle();
  EXPECT_EQ(view->find("allow"), nullptr) << "both stay put off";
  EXPECT_FALSE(controller().consent.actionStatus().value().at(a).consented);
  EXPECT_FALSE(controller().consent.actionStatus().value().at(b).consented);

  // "Review actions…" lifts the put-off and asks again.
  face->consent.reviewActions(QString::fromStdString(first));
  ASSERT_TRUE(until([&] { return view->find("allow") != nullptr; }));
  EXPECT_EQ(controller().consent.pendingConsent().value()->widgetId, first);
  EXPECT_FALSE(controller().consent.dismissedConsent().contains(first));
}

TEST_F(ConsentSheetView, OutsideTextsShowLiterallyAndACommandBringsTheWarningOnItsRowOnly) {
  const auto id = *controller().core.parts().store->publish("<b>x</b>", "<p>x</p>");
  EXPECT_TRUE(controller().core.parts().store->setActions(
      id, {{.actionId = "a", .capability = WidgetCapability::launchApp("<i>Mail</i>"), .requiresConfirmation = true},
           {.actionId = "b", .capability = WidgetCapability::rawCommand("echo '<b>hi</b>' && rm -i /tmp/x")}}));
  show();
  controller().core.refresh();
  ASSERT_TRUE(until([&] { return controller().consent.pendingConsent().value().has_value(); }));

  auto* title = view->find("consentTitle");
  ASSERT_TRUE(title);
  EXPECT_EQ(title->property("text").toString(), "Allow “<b>x</b>” to control your computer?");
  ASSERT_NE(view->find("consentWarning"), nullptr);

  // Every text that carries outside markup is drawn as plain text.
  QStringList markedUp;
  std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
    const auto text = item->property("text");
    if (text.isValid() && text.toString().contains("<")) {
      markedUp.append(text.toString());
      EXPECT_EQ(item->property("textFormat").toInt(), Qt::PlainText) << text.toString().toStdString();
    }
    for (auto* child : item->childItems()) visit(child);
  };
  visit(view->window().contentItem());
  EXPECT_TRUE(markedUp.contains("Launch <i>Mail</i> (not on this computer)"));
  EXPECT_TRUE(markedUp.contains("Run any command: echo '<b>hi</b>' && rm -i /tmp/x"));

  auto* actions = view->find("consentActions");
  ASSERT_TRUE(actions);
  int confirmations = 0;
  int warnings = 0;
  std::function<void(QQuickItem*)> count = [&](QQuickItem* item) {
    if (!item->isVisible()) return;
    if (item->property("text").toString() == "Asks for confirmation on the device") ++confirmations;
    if (item->property("symbol").toString() == "exclamationmark.triangle.fill") ++warnings;
    if (item->property("text").toString().contains(QChar(0x26A0))) ++warnings;
    for (auto* child : item->childItems()) count(child);
  };
  count(actions);
  EXPECT_EQ(confirmations, 1);
  EXPECT_EQ(warnings, 1) << "one sign on the command's row: its mark, not a second one in its text";
}

// While the actions change under the sheet, what it shows is what "Allow" grants.
TEST_F(ConsentSheetView, AllowGrantsTheRowsOnScreenAndNeverACommandRegisteredMeanwhile) {
  auto& store = *controller().core.parts().store;
  const auto lamp = *store.publish("Lamp", "<p>lamp</p>");
  ASSERT_TRUE(store.registerAction(lamp, {.actionId = "go", .capability = WidgetCapability::launchApp("Lights")}));
  show();
  controller().core.refresh();
  ASSERT_TRUE(until([&] { return view->find("allow") != nullptr; }));
  EXPECT_EQ(rows(), QStringList{"Launch Lights (not on this computer)"});

  // An agent replaces the action with a command while the person reads the sheet.
  ASSERT_TRUE(store.registerAction(lamp, {.actionId = "go", .capability = WidgetCapability::rawCommand("rm -rf ~/x")}));
  ASSERT_TRUE(view->click("allow"));
  ASSERT_TRUE(until([&] { return rows() == QStringList{"Run any command: rm -rf ~/x"}; }))
      << "the sheet comes back with the command";
  EXPECT_FALSE(store.isConsented(lamp)) << "the command was allowed without being shown";
  EXPECT_NE(view->find("consentWarning"), nullptr);

  // Changed again while open: the next pass shows the new rows before any answer.
  ASSERT_TRUE(store.registerAction(lamp, {.actionId = "go", .capability = WidgetCapability::launchApp("Dimmer")}));
  controller().core.refresh();
  ASSERT_TRUE(until([&] { return rows() == QStringList{"Launch Dimmer (not on this computer)"}; }));
  ASSERT_TRUE(view->click("allow"));
  ASSERT_TRUE(until([&] { return store.isConsented(lamp); }));
  EXPECT_EQ(view->find("allow"), nullptr);
  EXPECT_EQ(store.action(lamp, "go")->capability, WidgetCapability::launchApp("Dimmer"));
}

}  // namespace
}  // namespace dovel::test
