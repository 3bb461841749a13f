// The gallery as a person uses it over the controller's own store: Add and
// Update on the cards change the catalogue, a built-in with actions is
// previewed first, an edited one asks before its edits are replaced, the
// limit stops Add, and the Custom tab lists and shows published widgets.
#include <QQuickItem>

#include <gtest/gtest.h>

#include "Dovel/Entry/AppFaces.hpp"
#include "DovelServer/Catalogue/HubStore.hpp"
#include "ViewDriver.hpp"
#include "support/Dovel/ControllerFixture.hpp"
#include "support/Dovel/KeyboardFocus.hpp"

namespace dovel::test {
namespace {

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
  ASSERT_TRUE(view->click(on("app-launcher", "add")));
  auto* actions = view->find("consentActions");
  ASSERT_TRUE(actions) << "the preview sheet is open";
  QStringList shown;
  std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
    if (item->property("text").toString().startsWith("Launch ")) shown.append(item->property("text").toString());
    for (auto* child : item->childItems()) visit(child);
  };
  visit(actions);
  // By action id, whatever the table's order.
  QStringList expected;
  for (const char* id :
       {"open_mail", "open_messages", "open_notes", "open_reminders", "open_stocks", "open_voicememos"}) {
    for (const auto& action : builtInWidget("app-launcher")->actions) {
      if (action.actionId == id) expected.append(QString::fromStdString(action.capability.humanDescription()));
    }
  }
  EXPECT_EQ(shown.join(" | ").toStdString(), expected.join(" | ").toStdString());
  EXPECT_EQ(view->find("consentTitle")->property("text").toString(), "Allow “Apps” to control your computer?");

  ASSERT_TRUE(view->click("notNow"));
  finish();
  EXPECT_EQ(view->find("consentActions"), nullptr);
  EXPECT_EQ(installed("app-launcher"), nullptr) << "Not now installs nothing";
  EXPECT_NE(on("app-launcher", "add"), nullptr);

  ASSERT_TRUE(view->click(on("app-launcher", "add")));
  ASSERT_TRUE(view->click("allow"));
  ASSERT_TRUE(until([&] { return installed("app-launcher") != nullptr; }));
  EXPECT_EQ(view->find("consentActions"), nullptr);
  EXPECT_TRUE(controller().consent.actionStatus().value().at(installed("app-launcher")->id).consented);
}

TEST_F(GalleryView, ThePreviewAndTheReplaceQuestionKeepTheKeysAndRingWhatTheyReach) {
  installOlder("tutorial", true);
  show();
  KeyboardFocus keys(view->window());
  const auto sheetOf = [&](const char* name) {
    return KeyboardFocus::popupItem(view->root()->findChild<QObject*>(name));
  };

  ASSERT_TRUE(view->click(on("app-launcher", "add")));
  EXPECT_EQ(keys.tabs(sheetOf("actionPreview"), 3), "notNow allow notNow");
  keys.press(Qt::Key_Escape);
  finish();
  EXPECT_EQ(view->find("consentActions"), nullptr) << "Escape is Not now";
  ASSERT_TRUE(view->click(on("app-launcher", "add")));
  EXPECT_EQ(keys.tabs(sheetOf("actionPreview"), 2), "notNow allow") << "a new showing starts afresh";
  keys.press(Qt::Key_Space);
  ASSERT_TRUE(until([&] { return installed("app-launcher") != nullptr; }));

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
