// The gallery's keys as the X server gives them, on an Xvfb of the test's
// own: Ctrl+Shift+Tab comes as Backtab with Ctrl and Shift held, which
// offscreen keys cannot show.
#include <gtest/gtest.h>
#include <QSignalSpy>

#include "Dovel/Entry/AppFaces.hpp"
#include "Dovel/qml/ViewDriver.hpp"
#include "XvfbApplication.hpp"
#include "support/Dovel/ControllerFixture.hpp"

namespace dovel::test {
namespace {

class GalleryKeys : public ControllerFixture {
 protected:
  void SetUp() override {
    applicationOnXvfb();
    startOnboarded();
    face.emplace(controller());
    view.emplace("width: 460; height: 560\nWidgetGallery { anchors.fill: parent }", QSize(460, 560));
    ASSERT_TRUE(view->ready());
    focus(view->window());
  }
  void TearDown() override {
    view.reset();
    face.reset();
    ControllerFixture::TearDown();
  }

  std::string shown() { return view->find("galleryTabs")->property("current").toString().toStdString(); }

  std::optional<AppFaces> face;
  std::optional<ViewDriver> view;
};

// Ctrl+Tab and Ctrl+Page Down turn the tabs on, Ctrl+Shift+Tab and
// Ctrl+Page Up back, from wherever the keys are.
TEST_F(GalleryKeys, CtrlTabAndCtrlShiftTabTurnTheTabsBothWays) {
  std::vector<std::string> seen;
  for (const char* keys : {"ctrl+Tab", "ctrl+shift+Tab", "ctrl+Next", "ctrl+Prior", "ctrl+shift+Tab"}) {
    xdotool({"key", keys});
    view->settle();
    seen.push_back(shown());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"custom", "builtIn", "custom", "builtIn", "custom"}));
}

// A tap and a second press of a shortcut read late (the program busy
// meanwhile, the key down again when the tap's release is read) turn the
// tabs twice: the second press is the finger's, and reaches its shortcut.
TEST_F(GalleryKeys, AShortcutTappedAndPressedAgainWhileTheProgramIsBusyActsTwice) {
  QSignalSpy turned(view->find("galleryTabs"), SIGNAL(currentChanged()));
  xdotoolWhileBusy({"key", "ctrl+Next", "sleep", "0.1", "keydown", "ctrl+Next"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return turned.count() >= 2; }, 5000)) << "turned " << turned.count() << " time(s)";
  xdotool({"keyup", "ctrl+Next"});
  view->settle();
  EXPECT_EQ(turned.count(), 2);
  EXPECT_EQ(shown(), "builtIn");
}

}  // namespace
}  // namespace dovel::test
