// Consent to widget actions through the controller: what the sheet is
// asked, what the user's answers do, and what a device's action call then
// gets from the controller's own hub.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DovelServer/Catalogue/HubStore.hpp"
#include "DovelServer/Pairing/PairingService.hpp"
#include "support/Dovel/ControllerFixture.hpp"
#include "support/Dovel/TestDevice.hpp"
#include "support/UnwritableFolder.hpp"

namespace dovel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

ActionDefinition launchAction(const std::string& actionId, const std::string& app = "/bin/true") {
  return {.actionId = actionId, .capability = WidgetCapability::launchApp(app)};
}

class Consent : public ControllerFixture {
 protected:
  // A widget with these actions, straight into the store.
  std::string widgetWith(const std::string& name, const std::vector<ActionDefinition>& actions) {
    auto id = *controller().core.parts().store->publish(name, "<p>" + name + "</p>");
    EXPECT_TRUE(controller().core.parts().store->setActions(id, actions));
    return id;
  }

  void refreshNow() {
    bool done = false;
    controller().core.refresh([&] { done = true; });
    ASSERT_TRUE(runtime.waitUntil([&] { return done; }));
  }

  // The widget the consent sheet asks about, if any.
  std::optional<std::string> askedAbout() {
    const auto& request = controller().consent.pendingConsent().value();
    return request ? std::optional(request->widgetId) : std::nullopt;
  }
};

TEST_F(Consent, AllowingTurnsADevicesActionFrom403To202AndChangingTheActionWithdrawsIt) {
  startOnboarded();
  auto& hub = controller();
  const int port = hub.core.listeningPorts()->devicePort;
  TestDevice device("https://127.0.0.1:" + std::to_string(port), hub.core.parts().credential->fingerprint,
                    hub.core.parts().pairing->currentPairingToken(runtime.now()), "tablet");
  ASSERT_TRUE(device.paired());
  const DovelClient admin("http://127.0.0.1:" + std::to_string(*hub.core.listeningPorts()->adminPort), std::nullopt,
                          hub.core.parts().pairing->writeToken(), nullptr);
  auto published = admin.publishWidget({.name = "Lights", .html = "<p>lights</p>"});
  ASSERT_TRUE(published);
  const auto lights = published->id;
  RegisterActionArgs toggle{
      .widgetId = lights, .actionId = "toggle", .capability = WidgetCapability::launchApp("/bin/true")};
  ASSERT_TRUE(admin.registerAction(toggle));

  const auto call = [&] {
    auto answer = device.client().invokeAction(lights, "toggle", JSONValue(JSONValue::Object{}));
    return answer ? 202 : std::get<DovelClientError>(answer.error()).status;
  };
  EXPECT_EQ(call(), 403);

  refreshNow();
  ASSERT_EQ(askedAbout(), lights);
  EXPECT_EQ(hub.consent.pendingConsent().value()->name, "Lights");
  EXPECT_FALSE(hub.consent.actionStatus().value().at(lights).consented);

  bool done = false;
  hub.consent.approveConsent(lights, [&] { done = true; });
  EXPECT_EQ(askedAbout(), std::nullopt) << "withdrawn at once";
  ASSERT_TRUE(runtime.waitUntil([&] { return done; }));
  EXPECT_TRUE(hub.consent.actionStatus().value().at(lights).consented);
  EXPECT_EQ(call(), 202);

  toggle.description = "Toggle the desk lamp";
  ASSERT_TRUE(admin.registerAction(toggle));
  EXPECT_EQ(call(), 403);
  refreshNow();
  EXPECT_EQ(askedAbout(), lights) << "a changed action asks again";
}

TEST_F(Consent, NotNowOnAThenOnBLeavesNoRequestUntilAReview) {
  auto& hub = controller();
  const auto a = widgetWith("A", {launchAction("z"), launchAction("m")});
  const auto b = widgetWith("B", {launchAction("x")});
  widgetWith("Plain", {});

  refreshNow();
  ASSERT_EQ(askedAbout(), a);
  EXPECT_THAT(hub.consent.pendingConsent().value()->actions,
              ElementsAre(::testing::Field(&ActionDefinition::actionId, "m"),
                          ::testing::Field(&ActionDefinition::actionId, "z")));
  EXPECT_EQ(hub.consent.actionStatus().value().size(), 2u) << "the widget without actions has no entry";

  hub.consent.dismissConsent(a);
  EXPECT_EQ(askedAbout(), std::nullopt);
  refreshNow();
  ASSERT_EQ(askedAbout(), b);
  hub.consent.dismissConsent(b);
  refreshNow();
  refreshNow();
  EXPECT_EQ(askedAbout(), std::nullopt);

  // A review reopens A; it stays open while A waits, and allowing it lifts the put-off.
  hub.consent.reviewActions(a);
  runtime.drain();
  ASSERT_EQ(askedAbout(), a);
  refreshNow();
  EXPECT_EQ(askedAbout(), a);
  hub.consent.approveConsent(a);
  runtime.drain();
  EXPECT_FALSE(hub.consent.dismissedConsent().contains(a));
  EXPECT_TRUE(hub.consent.actionStatus().value().at(a).consented);
  EXPECT_EQ(askedAbout(), std::nullopt) << "B stays put off";

  // Revoking puts the widget off: not consented, and no sheet.
  hub.consent.revokeConsent(a);
  runtime.drain();
  EXPECT_FALSE(hub.consent.actionStatus().value().at(a).consented);
  EXPECT_EQ(askedAbout(), std::nullopt);

  // Nothing to review on a widget without actions or one not in the catalogue.
  hub.consent.reviewActions("no-such-widget");
  runtime.drain();
  EXPECT_EQ(askedAbout(), std::nullopt);
}

TEST_F(Consent, AutoConsentAllowsPlainActionsButARawCommandStillAsks) {
  auto& hub = controller();
  EXPECT_FALSE(hub.consent.autoConsentEnabled().value()) << "off by default";
  const auto notes = widgetWith("Notes", {launchAction("open")});
  const auto shell = widgetWith(
      "Shell", {launchAction("open"), {.actionId = "wipe", .capability = WidgetCapability::rawCommand("rm -rf ~/x")}});
  refreshNow();
  ASSERT_EQ(askedAbout(), notes);

  hub.consent.setAutoConsentEnabled(true);
  EXPECT_TRUE(settings.autoConsentControl());
  refreshNow();
  EXPECT_FALSE(hub.consent.actionStatus().value().at(notes).consented) << "this pass still shows it waiting";
  EXPECT_TRUE(hub.core.parts().store->isConsented(notes));
  EXPECT_EQ(askedAbout(), shell);
  refreshNow();
  EXPECT_TRUE(hub.consent.actionStatus().value().at(notes).consented);
  EXPECT_FALSE(hub.core.parts().store->isConsented(shell));
  EXPECT_EQ(askedAbout(), shell) << "the raw command waits for the person";
}

// The sheet asks about launching an app; before "Allow" the widget's
// actions become a raw command. Allow must not consent to the command.
TEST_F(Consent, AllowGrantsOnlyTheActionsTheOpenRequestShows) {
  auto& hub = controller();
  auto& store = *hub.core.parts().store;
  const ActionDefinition wipe{.actionId = "open", .capability = WidgetCapability::rawCommand("rm -rf ~/x")};
  const auto lights = widgetWith("Lights", {launchAction("open")});
  refreshNow();
  ASSERT_EQ(askedAbout(), lights);

  // Replaced between two passes: "Allow" on the old rows grants nothing and asks again.
  ASSERT_TRUE(store.setActions(lights, {wipe}));
  bool done = false;
  hub.consent.approveConsent(lights, [&] { done = true; });
  ASSERT_TRUE(runtime.waitUntil([&] { return done; }));
  EXPECT_FALSE(store.isConsented(lights)) << "the command was never shown";
  ASSERT_EQ(askedAbout(), lights);
  EXPECT_THAT(hub.consent.pendingConsent().value()->actions, ElementsAre(wipe)) << "the sheet shows the command now";

  // Replaced while the request is open: the next pass shows the new rows.
  ASSERT_TRUE(store.setActions(lights, {launchAction("open"), launchAction("dim")}));
  refreshNow();
  EXPECT_THAT(hub.consent.pendingConsent().value()->actions, ElementsAre(launchAction("dim"), launchAction("open")));
  hub.consent.approveConsent(lights);
  runtime.drain();
  EXPECT_TRUE(store.isConsented(lights)) << "the rows shown are the rows allowed";

  // Nothing is allowed for a widget the sheet does not show.
  const auto other = widgetWith("Other", {launchAction("open")});
  hub.consent.dismissConsent(other);
  hub.consent.approveConsent(other);
  runtime.drain();
  EXPECT_FALSE(store.isConsented(other));
}

// Auto-consent reads the waiting widgets, then grants them: a raw command
// registered in between must still wait for the person.
TEST_F(Consent, AutoConsentGrantsNothingWhoseActionsChangedDuringThePass) {
  auto& hub = controller();
  auto& store = *hub.core.parts().store;
  hub.consent.setAutoConsentEnabled(true);
  const auto notes = widgetWith("Notes", {launchAction("open")});
  // The pass has read the store once it shows the statuses; its grant comes after.
  const auto swap = hub.consent.actionStatus().observe([&] {
    EXPECT_TRUE(
        store.setActions(notes, {{.actionId = "open", .capability = WidgetCapability::rawCommand("rm -rf ~/x")}}));
  });
  refreshNow();
  EXPECT_FALSE(store.isConsented(notes)) << "the raw command was granted without a person";
  refreshNow();
  EXPECT_FALSE(store.isConsented(notes));
  EXPECT_EQ(askedAbout(), notes) << "the sheet asks about the command";
}

// A grant the hub cannot save never shows as granted: the refresh reads the
// store, which holds what its file holds, and the request comes back.
TEST_F(Consent, AGrantThatCannotBeSavedIsNotShownAsGranted) {
  auto& hub = controller();
  const auto notes = widgetWith("Notes", {launchAction("open")});
  refreshNow();
  ASSERT_EQ(askedAbout(), notes);
  {
    UnwritableFolder unwritable(support);
    bool done = false;
    hub.consent.approveConsent(notes, [&] { done = true; });
    ASSERT_TRUE(runtime.waitUntil([&] { return done; }));
    EXPECT_FALSE(hub.consent.actionStatus().value().at(notes).consented);
    EXPECT_FALSE(hub.core.parts().store->isConsented(notes));
  }
  refreshNow();
  EXPECT_EQ(askedAbout(), notes);
}

TEST_F(Consent, AnOpenRequestIsWithdrawnWhenItsWidgetGoes) {
  auto& hub = controller();
  const auto a = widgetWith("A", {launchAction("open")});
  refreshNow();
  ASSERT_EQ(askedAbout(), a);
  hub.widgets.deleteWidget(a);
  runtime.drain();
  EXPECT_EQ(askedAbout(), std::nullopt);
  EXPECT_THAT(hub.consent.actionStatus().value(), IsEmpty());
}

}  // namespace
}  // namespace dovel::test
