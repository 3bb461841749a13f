// The view items as QML makes them: the flow under a code sentence, the
// fade on a hand-moved clock, and the theme following the controller's look.
#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>

#include <memory>

#include <gtest/gtest.h>

#include "Dovel/Entry/AppFaces.hpp"
#include "Dovel/Shared/SequentialFade.hpp"
#include "Dovel/Theme/Theme.hpp"
#include "support/Dovel/ControllerFixture.hpp"
#include "support/Dovel/QtApplication.hpp"

namespace dovel::test {
namespace {

class ViewItems : public ControllerFixture {
 protected:
  ViewItems() : engine((qtApplication(), std::make_unique<QQmlEngine>())) {}

  // Makes the QML `source` (after "import QtQuick; import Dovel").
  QObject* make(const QByteArray& source) {
    engine->addImportPath("qrc:/qt/qml");
    QQmlComponent component(engine.get());
    component.setData("import QtQuick\nimport Dovel\n" + source,
                      QUrl::fromLocalFile(QDir::temp().filePath("view.qml")));
    EXPECT_TRUE(component.isReady()) << component.errorString().toStdString();
    made.reset(component.create());
    return made.get();
  }

  static void layOut(QQuickItem* item) {
    item->ensurePolished();
    for (auto* child : item->childItems()) layOut(child);
  }

  static std::vector<QQuickItem*> chips(QQuickItem* flow) {
    std::vector<QQuickItem*> shown;
    for (auto* child : flow->childItems()) {
      if (!child->inherits("QQuickRepeater")) shown.push_back(child);
    }
    return shown;
  }

  void TearDown() override {
    made.reset();
    engine.reset();
    face.reset();
    ControllerFixture::TearDown();
  }

  std::optional<AppFaces> face{std::in_place, controller()};
  std::unique_ptr<QQmlEngine> engine;
  std::unique_ptr<QObject> made;
};

TEST_F(ViewItems, CodeTextWrapsWordsAndChipsWithFourPointsBetweenAndCentresItsRows) {
  auto* text =
      qobject_cast<QQuickItem*>(make("CodeText { width: 150; centered: true; text: 'run `dovel list` now, please' }"));
  ASSERT_TRUE(text);
  layOut(text);
  layOut(text);  // the first pass sets the children's sizes, the second their rows
  const auto words = chips(text);
  ASSERT_EQ(words.size(), 3u) << "the last two words are one piece";
  EXPECT_EQ(words[1]->property("text").toString(), "dovel list");
  EXPECT_GT(words[1]->implicitWidth(), 0);
  // "run" and the chip share a row, 4 points apart, centred on it; the
  // words that do not fit go below; every row is centred in the 150 points.
  EXPECT_EQ(words[1]->x(), words[0]->x() + words[0]->width() + 4);
  const auto centre = [](QQuickItem* word) { return word->y() + word->height() / 2; };
  EXPECT_EQ(centre(words[0]), centre(words[1]));
  QQuickItem* lastOnRow = words[0];
  for (auto* word : words) {
    if (centre(word) == centre(words[0])) lastOnRow = word;
  }
  EXPECT_NE(lastOnRow, words.back());
  EXPECT_NEAR(words[0]->x(), (150 - (lastOnRow->x() + lastOnRow->width() - words[0]->x())) / 2, 0.01);
  EXPECT_GT(words[2]->y(), words[0]->y());
  EXPECT_GT(text->implicitHeight(), words[0]->height());

  text->setProperty("text", "");
  layOut(text);
  EXPECT_TRUE(chips(text).empty());
  EXPECT_EQ(text->implicitHeight(), 0);
}

TEST_F(ViewItems, SequentialFadeShowsTheFirstKeyAtOnceAndSwapsOnTheClock) {
  auto* fade = qobject_cast<SequentialFade*>(make("SequentialFade { key: 'A'; leg: 0.3 }"));
  ASSERT_TRUE(fade);
  EXPECT_EQ(fade->shown().toString(), "A");
  EXPECT_EQ(fade->opacity(), 1);

  double now = 100;
  fade->useClock([&now] { return now; });
  QSignalSpy switched(fade, &SequentialFade::shownChanged);
  fade->setKey("B");
  now += 0.15;
  fade->tick();
  EXPECT_EQ(fade->shown().toString(), "A");
  EXPECT_NEAR(fade->opacity(), 0.5, 1e-6);
  fade->setKey("C");
  now += 0.3;
  fade->tick();
  EXPECT_EQ(fade->shown().toString(), "C");
  EXPECT_EQ(switched.count(), 1) << "B was never shown";
  now += 0.3;
  fade->tick();
  EXPECT_EQ(fade->opacity(), 1);
}

TEST_F(ViewItems, TheThemeFollowsTheControllersLook) {
  Theme& theme = face->theme;
  QSignalSpy changed(&theme, &Theme::lookChanged);
  EXPECT_EQ(theme.bg(), QColor(240, 238, 230));

  appearance->dark = true;
  controller().appearance.setAppearanceStyle(AppearanceStyle::dark);
  EXPECT_GE(changed.count(), 1);
  EXPECT_TRUE(theme.dark());
  EXPECT_EQ(theme.bg(), QColor(36, 29, 21));
  EXPECT_EQ(theme.accent(), QColor(224, 67, 92));

  // A change of the desktop's look after the start reaches the theme too.
  controller().core.start();
  ASSERT_TRUE(appearance->changed);
  changed.clear();
  appearance->dark = false;
  appearance->changed();
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(theme.bg(), QColor(240, 238, 230));
  EXPECT_EQ(theme.bgDark(), QColor(36, 29, 21)) << "the fixed colours never change";
  EXPECT_EQ(theme.birdColor(10, true), QColor(224, 67, 92));
}

}  // namespace
}  // namespace dovel::test
