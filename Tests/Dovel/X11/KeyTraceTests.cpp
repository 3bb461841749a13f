// The key trace, switched on, over keys typed through a real X server: it
// tells what the key rules made of each key, and names the keys a button
// hears, but never a key typed into a text field, by name, code or time.
#include <QLoggingCategory>
#include <QQuickItem>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "Dovel/Entry/AppFaces.hpp"
#include "Dovel/qml/ViewDriver.hpp"
#include "XvfbApplication.hpp"
#include "support/Dovel/ControllerFixture.hpp"

namespace dovel::test {
namespace {

// The trace's lines while it lives, the trace switched on.
class TraceLines {
 public:
  TraceLines() {
    lines_ = &lines;
    previous_ = qInstallMessageHandler(&TraceLines::record);
    QLoggingCategory::setFilterRules(QStringLiteral("dovel.keys.debug=true"));
  }
  ~TraceLines() {
    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(previous_);
    lines_ = nullptr;
  }
  TraceLines(const TraceLines&) = delete;
  TraceLines& operator=(const TraceLines&) = delete;

  QStringList lines;

 private:
  static void record(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (lines_ && context.category && QByteArray(context.category) == "dovel.keys") {
      lines_->append(message);
    } else if (previous_) {
      previous_(type, context, message);
    }
  }

  static inline QStringList* lines_ = nullptr;
  static inline QtMessageHandler previous_ = nullptr;
};

class KeyTrace : public ControllerFixture {
 protected:
  void SetUp() override {
    applicationOnXvfb();
    face.emplace(controller());
    view.emplace(R"(
      property int clicks: 0
      Column {
        TextField { objectName: "field"; width: 200 }
        Button { objectName: "button"; text: "Go"; onClicked: clicks += 1 }
      }
    )",
                 QSize(300, 200));
    ASSERT_TRUE(view->ready());
    focus(view->window());
  }
  void TearDown() override {
    view.reset();
    face.reset();
    ControllerFixture::TearDown();
  }

  std::optional<AppFaces> face;
  std::optional<ViewDriver> view;
};

TEST_F(KeyTrace, NamesWhatAButtonHearsButNoKeyTypedIntoAField) {
  TraceLines trace;
  view->find("field")->forceActiveFocus(Qt::TabFocusReason);
  xdotool({"type", "--delay", "20", "Pantry 9"});
  xdotool({"key", "BackSpace"});
  view->settle();
  ASSERT_EQ(view->find("field")->property("text").toString(), "Pantry ") << "the keys reached the field";

  // A key as the trace names it: its kind, its name and its code.
  const QRegularExpression named("(press|release|shortcut-override) (\\S+) code (\\d+)");
  QStringList namedKeys;
  for (const auto& line : trace.lines) {
    const auto match = named.match(line);
    if (match.hasMatch()) namedKeys.append(match.captured(2));
  }
  EXPECT_EQ(namedKeys.filter(QRegularExpression("^(.|Space)$")).join(' ').toStdString(), "")
      << "the keys of the text typed are not named";
  EXPECT_TRUE(namedKeys.contains("Backspace")) << "a key that types nothing is named";
  EXPECT_GE(trace.lines.filter(QRegularExpression("of a key typed into a text field.*-> a finger's")).size(), 8)
      << "what the rules made of each typed key is traced\n"
      << trace.lines.join('\n').toStdString();

  trace.lines.clear();
  view->find("button")->forceActiveFocus(Qt::TabFocusReason);
  xdotool({"key", "space"});
  view->settle();
  EXPECT_EQ(view->root()->property("clicks").toInt(), 1);
  EXPECT_EQ(trace.lines.filter(QRegularExpression("^button press Space code \\d+ .*-> down$")).size(), 1)
      << trace.lines.join('\n').toStdString();
}

}  // namespace
}  // namespace dovel::test
