// The consent sheet while the widget's actions change under it: what the
// sheet shows is what "Allow" grants, over the controller's own hub.
#include <QQuickItem>

#include <gtest/gtest.h>

#include "Dovel/Entry/AppFaces.hpp"
#include "Dovel/qml/ViewDriver.hpp"
#include "DovelServer/Catalogue/HubStore.hpp"
#include "support/Dovel/ControllerFixture.hpp"

namespace dovel::test {
namespace {

class ConsentSheetChange : public ControllerFixture {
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
      if (text.startsWith("Launch ") || text.startsWith("⚠️ Run any command: ")) texts.append(text);
      for (auto* child : item->childItems()) visit(child);
    };
    if (auto* actions = view->find("consentActions")) visit(actions);
    return texts;
  }

  std::optional<AppFaces> face;
  std::optional<ViewDriver> view;
};

TEST_F(ConsentSheetChange, AllowGrantsTheRowsOnScreenAndNeverACommandRegisteredMeanwhile) {
  auto& store = *controller().core.parts().store;
  const auto lamp = *store.publish("Lamp", "<p>lamp</p>");
  ASSERT_TRUE(store.registerAction(lamp, {.actionId = "go", .capability = WidgetCapability::launchApp("Lights")}));
  show();
  controller().core.refresh();
  ASSERT_TRUE(until([&] { return view->find("allow") != nullptr; }));
  EXPECT_EQ(rows(), QStringList{"Launch Lights"});

  // An agent replaces the action with a command while the person reads the sheet.
  ASSERT_TRUE(store.registerAction(lamp, {.actionId = "go", .capability = WidgetCapability::rawCommand("rm -rf ~/x")}));
  ASSERT_TRUE(view->click("allow"));
  ASSERT_TRUE(until([&] { return rows() == QStringList{"⚠️ Run any command: rm -rf ~/x"}; }))
      << "the sheet comes back with the command";
  EXPECT_FALSE(store.isConsented(lamp)) << "the command was allowed without being shown";
  EXPECT_NE(view->find("consentWarning"), nullptr);

  // Changed again while open: the next pass shows the new rows before any answer.
  ASSERT_TRUE(store.registerAction(lamp, {.actionId = "go", .capability = WidgetCapability::launchApp("Dimmer")}));
  controller().core.refresh();
  ASSERT_TRUE(until([&] { return rows() == QStringList{"Launch Dimmer"}; }));
  ASSERT_TRUE(view->click("allow"));
  ASSERT_TRUE(until([&] { return store.isConsented(lamp); }));
  EXPECT_EQ(view->find("allow"), nullptr);
  EXPECT_EQ(store.action(lamp, "go")->capability, WidgetCapability::launchApp("Dimmer"));
}

}  // namespace
}  // namespace dovel::test
