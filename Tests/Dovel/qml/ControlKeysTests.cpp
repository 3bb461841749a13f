// The keys every control answers, as a person holding them meets it: Return
// presses a button as Space and a click do (down while held, then a check
// toggled and clicked), a held key presses once, and its repeats reach
// nothing that takes the keyboard afterwards.
#include <QKeyEvent>
#include <QQuickItem>

#include <gtest/gtest.h>

#include "Dovel/Entry/AppFaces.hpp"
#include "ViewDriver.hpp"
#include "support/Dovel/ControllerFixture.hpp"

namespace dovel::test {
namespace {

class ControlKeysView : public ControllerFixture {
 protected:
  void SetUp() override {
    face.emplace(controller());
    // A sheet's confirm that, once pressed, leaves the keys to a card, as a
    // closing sheet leaves them to a tile of the window.
    view.emplace(R"(
      id: window
      property int cardPresses: 0
      property int clicks: 0
      property int toggleClicks: 0
      Column {
        Button {
          objectName: "confirm"
          text: "Confirm"
          checkable: true
          onClicked: { window.clicks += 1; card.forceActiveFocus(Qt.TabFocusReason) }
        }
        Button {
          objectName: "toggle"
          text: "Toggle"
          checkable: true
          onClicked: window.toggleClicks += 1
        }
        KeyCard {
          id: card
          objectName: "card"
          width: 100
          height: 60
          onPressedByKey: window.cardPresses += 1
        }
      }
    )",
                 QSize(300, 200));
    ASSERT_TRUE(view->ready());
  }
  void TearDown() override {
    view.reset();
    face.reset();
    ControllerFixture::TearDown();
  }

  // A key as the desktop sends it while it is held: the press, then a
  // repeated release and press each, then the release.
  void hold(Qt::Key key, int repeats) {
    send(QEvent::KeyPress, key, false);
    for (int i = 0; i < repeats; ++i) {
      send(QEvent::KeyRelease, key, true);
      send(QEvent::KeyPress, key, true);
    }
  }
  void let(Qt::Key key) { send(QEvent::KeyRelease, key, false); }
  void send(QEvent::Type type, Qt::Key key, bool repeated) {
    QKeyEvent event(type, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier,
                    key == Qt::Key_Space ? " " : "\r", repeated);
    QCoreApplication::sendEvent(&view->window(), &event);
    view->settle();
  }
  QVariant property(const char* item, const char* name) { return view->find(item)->property(name); }
  int count(const char* name) { return view->root()->property(name).toInt(); }

  std::optional<AppFaces> face;
  std::optional<ViewDriver> view;
};

TEST_F(ControlKeysView, AHeldReturnOrEnterPressesTheButtonOnceAsAClickDoesAndItsRepeatsReachNothingAfter) {
  for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
    SCOPED_TRACE(key);
    view->find("confirm")->forceActiveFocus(Qt::TabFocusReason);
    const bool wasChecked = property("confirm", "checked").toBool();
    const int clicks = count("clicks");
    hold(key, 3);
    EXPECT_TRUE(property("confirm", "pressed").toBool()) << "down while the key is held";
    EXPECT_EQ(count("clicks"), clicks) << "nothing yet";
    let(key);
    EXPECT_FALSE(property("confirm", "pressed").toBool());
    EXPECT_EQ(count("clicks"), clicks + 1);
    EXPECT_NE(property("confirm", "checked").toBool(), wasChecked) << "the check toggles as a click toggles it";
    EXPECT_TRUE(view->find("card")->hasActiveFocus());
    EXPECT_EQ(count("cardPresses"), 0) << "the card that took the keys heard no repeat";
  }
}

// Each key let go presses it; it stays down while the other is held.
TEST_F(ControlKeysView, SpaceAndReturnOverlappingPressAButtonOnceEach) {
  view->find("toggle")->forceActiveFocus(Qt::TabFocusReason);
  const bool wasChecked = property("toggle", "checked").toBool();
  hold(Qt::Key_Space, 0);
  hold(Qt::Key_Return, 2);
  let(Qt::Key_Space);
  EXPECT_EQ(count("toggleClicks"), 1);
  EXPECT_TRUE(property("toggle", "pressed").toBool()) << "down while Return is held";
  let(Qt::Key_Return);
  EXPECT_EQ(count("toggleClicks"), 2);
  EXPECT_FALSE(property("toggle", "pressed").toBool());
  EXPECT_EQ(property("toggle", "checked").toBool(), wasChecked) << "toggled twice";
}

TEST_F(ControlKeysView, ACardIsPressedOnceByAHeldKeyWhenItIsLetGoAndNotByAKeyPressedElsewhere) {
  view->find("card")->forceActiveFocus(Qt::TabFocusReason);
  for (auto key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
    SCOPED_TRACE(key);
    const int presses = count("cardPresses");
    hold(key, 4);
    EXPECT_EQ(count("cardPresses"), presses);
    let(key);
    EXPECT_EQ(count("cardPresses"), presses + 1);
  }
  // Let go here after it went down on the button: the card was not pressed.
  view->find("confirm")->forceActiveFocus(Qt::TabFocusReason);
  const int presses = count("cardPresses");
  hold(Qt::Key_Space, 0);
  view->find("card")->forceActiveFocus(Qt::TabFocusReason);
  let(Qt::Key_Space);
  EXPECT_EQ(count("cardPresses"), presses);
}

}  // namespace
}  // namespace dovel::test
