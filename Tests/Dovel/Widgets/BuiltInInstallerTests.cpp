// The built-in widgets: install, update detection and update, with the
// documents coming from the test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DovelKit/Crypto/DovelCrypto.hpp"
#include "DovelServer/Catalogue/HubStore.hpp"
#include "support/Dovel/ControllerFixture.hpp"
#include "support/Dovel/FieldLog.hpp"
#include "support/PlatformWords.hpp"

namespace dovel::test {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::IsEmpty;

// Before each test, every built-in row's resource maps to a document made from its slug, so the
// tutorial starts as "<p>tutorial 1</p>"; tests change or erase entries of documents to stand for
// another release or a missing document.
class BuiltIns : public ControllerFixture {
 protected:
  BuiltIns() {
    for (const auto& row : builtInWidgets()) documents[row.resource] = "<p>" + row.slug + " 1</p>";
  }

  // Dereferences the table lookup directly, so the slug must name a row of the built-in table.
  static const BuiltInWidget& row(std::string_view slug) { return *builtInWidget(slug); }

  // The install finishes only once the runtime's queued work is drained. The tests expect the
  // callback to run even when nothing gets installed, as with a missing document or a full
  // catalogue.
  void install(std::string_view slug) {
    bool done = false;
    controller().widgets.installBuiltIn(row(slug), [&] { done = true; });
    runtime.drain();
    ASSERT_TRUE(done);
  }
  // Refreshing and then draining brings hasUpdate and updatesAvailableCount up to date with the
  // current documents.
  void refreshNow() {
    controller().core.refresh();
    runtime.drain();
  }
};

TEST_F(BuiltIns, AChangedDocumentIsOfferedAsAnUpdateThatRecordsTheChangelog) {
  install("tutorial");
  auto& hub = controller();
  const auto* installed = hub.widgets.installedManifest(row("tutorial"));
  ASSERT_TRUE(installed);
  const auto id = installed->id;
  // The stored hash is the SHA-256 hex of the exact document that was installed. It is what a
  // later document is compared against.
  EXPECT_EQ(installed->templateHash, DovelCrypto::sha256Hex("<p>tutorial 1</p>"));
  EXPECT_FALSE(hub.widgets.hasUpdate(row("tutorial")));
  EXPECT_EQ(hub.widgets.updatesAvailableCount().value(), 0);

  // A new release of the application carries another document.
  relaunch();
  // The key is the tutorial row's resource. A document whose hash differs from the stored one
  // counts as an update only after the refresh below.
  documents["tutorial-widget"] = "<p>tutorial 2</p>";
  refreshNow();
  EXPECT_TRUE(controller().widgets.hasUpdate(row("tutorial")));
  EXPECT_EQ(controller().widgets.updatesAvailableCount().value(), 1);

  bool done = false;
  controller().widgets.updateBuiltIn(row("tutorial"), [&] { done = true; });
  runtime.drain();
  ASSERT_TRUE(done);
  EXPECT_FALSE(controller().widgets.hasUpdate(row("tutorial")));
  EXPECT_EQ(controller().widgets.updatesAvailableCount().value(), 0);
  // Two versions are kept, newest first: versions[0] carries the built-in version 2 and its
  // changelog note.
  const auto versions = controller().core.parts().store->versions(id);
  ASSERT_EQ(versions.size(), 2u);
  EXPECT_EQ(versions[0].note,
            "The tour now reads correctly on displays without a notch (iPad) and mentions the "
            "landscape side bands.");
  EXPECT_EQ(versions[0].builtInVersion, 2);
  EXPECT_EQ(controller().core.parts().store->html(id), "<p>tutorial 2</p>");
}

TEST_F(BuiltIns, TheAppsAreInstalledActiveWithTheirSixActionsAllowed) {
  install("app-launcher");
  auto& hub = controller();
  const auto* apps = hub.widgets.installedManifest(row("app-launcher"));
  ASSERT_TRUE(apps);
  EXPECT_EQ(apps->name, "Apps");
  EXPECT_EQ(apps->icon->value, "square.grid.2x2.fill");
  EXPECT_EQ(apps->source, WidgetSource::builtin);
  EXPECT_EQ(hub.widgets.activeWidgetId().value(), apps->id);
  EXPECT_TRUE(hub.core.parts().store->isConsented(apps->id));
  const auto& status = hub.consent.actionStatus().value().at(apps->id);
  EXPECT_TRUE(status.consented);
  // Here the six actions come in alphabetical order of id, unlike the table order checked in the
  // BuiltInTable test below.
  EXPECT_THAT(status.actions, ElementsAre(Field(&ActionDefinition::actionId, "open_mail"),
                                          Field(&ActionDefinition::actionId, "open_messages"),
                                          Field(&ActionDefinition::actionId, "open_notes"),
                                          Field(&ActionDefinition::actionId, "open_reminders"),
                                          Field(&ActionDefinition::actionId, "open_stocks"),
                                          Field(&ActionDefinition::actionId, "open_voicememos")));
  EXPECT_THAT(status.actions, Each(Field(&ActionDefinition::description, "Apps")));
  // No consent is left pending, because a built-in is consented as it installs.
  EXPECT_EQ(hub.consent.pendingConsent().value(), std::nullopt);

  // Installing a second built-in makes it the active widget in place of the apps.
  install("system");
  const auto* system = hub.widgets.installedManifest(row("system"));
  ASSERT_TRUE(system);
  EXPECT_THAT(hub.core.parts().store->declaredActions(system->id), IsEmpty());
  EXPECT_EQ(hub.widgets.activeWidgetId().value(), system->id);

  // A repeated install of the same slug adds nothing, so the count stays at two.
  install("system");
  EXPECT_EQ(hub.widgets.widgets().value().size(), 2u) << "installed already";
}

TEST_F(BuiltIns, NothingIsInstalledIntoAFullCatalogueOrWithoutItsDocument) {
  auto& hub = controller();
  // The system row reads its document from this key, so with it erased the install finds nothing
  // to install.
  documents.erase("combo-widget");
  install("system");
  EXPECT_THAT(hub.widgets.widgets().value(), IsEmpty());
  EXPECT_FALSE(hub.widgets.hasUpdate(row("system")));

  // With nine widgets published the catalogue is full, so the tutorial install is refused and the
  // store still counts nine.
  for (int i = 0; i < 9; ++i) hub.core.parts().store->publish("Widget " + std::to_string(i), "<p></p>");
  // Created after the publishes, so it hears only what the refused install changes: nothing, not
  // even a refresh.
  FieldLog fields(hub);
  const auto& heard = fields.heard;
  install("tutorial");
  EXPECT_THAT(heard, IsEmpty()) << "no refresh pass either";
  EXPECT_EQ(hub.core.parts().store->count(), 9u);
}

TEST_F(BuiltIns, WidgetsFromBeforeTemplateHashesCompareByVersion) {
  auto& hub = controller();
  hub.core.parts().store->publish("Tutorial", "<p>old tour</p>");
  hub.core.parts().store->publish("System", "<p>old dials</p>");
  // Adopted widgets carry a slug and version but no template hash, so they compare by version. The
  // tutorial at 1 is behind its row, while the system at 8 is not.
  EXPECT_TRUE(hub.core.parts().store->adoptBuiltIn("Tutorial", "tutorial", 1));
  EXPECT_TRUE(hub.core.parts().store->adoptBuiltIn("System", "system", 8));
  refreshNow();
  EXPECT_TRUE(hub.widgets.hasUpdate(row("tutorial")));
  EXPECT_FALSE(hub.widgets.hasUpdate(row("system")));
  EXPECT_EQ(hub.widgets.updatesAvailableCount().value(), 1);

  // The first widget carrying the slug is the installed one.
  const auto second = *hub.core.parts().store->publish("Another tour", "<p>x</p>", {.builtInSlug = "tutorial"});
  refreshNow();
  EXPECT_NE(hub.widgets.installedManifest(row("tutorial"))->id, second);
}

TEST_F(BuiltIns, AWidgetPublishedUnderABuiltInsNameBeforeIsAdoptedWhenTheHubStarts) {
  // Published under the built-in's name before the hub starts, this widget keeps its id on
  // adoption and takes the row's version.
  const auto old = *controller().core.parts().store->publish("Tutorial", "<p>old tour</p>");
  startOnboarded();
  refreshNow();
  const auto* adopted = controller().widgets.installedManifest(row("tutorial"));
  ASSERT_TRUE(adopted);
  EXPECT_EQ(adopted->id, old);
  EXPECT_EQ(adopted->builtInVersion, row("tutorial").version);
}

TEST(BuiltInTable, AppsKeepsItsActionIdsAndOpensTheDesktopsApplicationForEachKind) {
  const auto definitions = builtInActionDefinitions(*builtInWidget("app-launcher"));
  std::vector<std::string> launched;
  // Each app action takes no arguments and needs no confirmation. Its capability names what opens:
  // a scheme handler, a MIME type or a desktop id.
  for (const auto& definition : definitions) {
    EXPECT_EQ(definition.argKeys, std::vector<std::string>{});
    EXPECT_FALSE(definition.requiresConfirmation);
    launched.push_back(definition.actionId + " " + definition.capability.humanDescription());
  }
  EXPECT_THAT(launched,
              ElementsAre("open_messages Launch x-scheme-handler/sms", "open_mail Launch x-scheme-handler/mailto",
                          "open_stocks Launch Stocks", "open_voicememos Launch org.gnome.SoundRecorder",
                          "open_reminders Launch text/calendar", "open_notes Launch text/plain"));
  // The tap demo declares no actions.
  EXPECT_THAT(builtInActionDefinitions(*builtInWidget("tap-demo")), IsEmpty());
}

TEST(BuiltInTable, NotesAndTitlesSpeakOfThisComputer) {
  for (const auto& row : builtInWidgets()) {
    std::string texts = row.name + "\n" + row.subtitle;
    // The name, subtitle and every changelog note are joined by line breaks, and the whole must
    // hold none of the foreign platform words.
    for (const auto& [version, note] : row.changelog) texts += "\n" + note;
    EXPECT_EQ(foreignPlatformWords(texts), std::vector<std::string>{}) << row.slug;
  }
}

}  // namespace
}  // namespace dovel::test
