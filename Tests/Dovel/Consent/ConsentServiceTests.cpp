// Consent to widget actions through the controller: what the sheet is
// asked, what the user's answers do, and what a device's action call then
// gets from the controller's own hub.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DovelServer/Catalogue/HubStore.hpp"
#include "DovelServer/Pairing/PairingService.hpp"
#include "support/Dovel/ControllerFixture.hpp"
#include "support/Dovel/TestDevice.hpp"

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
    auto id = controller().store()->publish(name, "<p>" + name + "</p>");
    controller().store()->setActions(id, actions);
    return id;
  }

  void refreshNow() {
    bool done = false;
    controller().refresh([&] { done = true; });
    ASSERT_TRUE(runtime.waitUntil([&] { return done; }));
  }

  // The widget the consent sheet asks about, if any.
  std::optional<std::string> askedAbout() {
    const auto& request = controller().pendingConsent();
    return request ? std::optional(request->widgetId) : std::nullopt;
  }
};

TEST_F(Consent, AllowingTurnsADevicesActionFrom403To202AndChangingTheActionWithdrawsIt) {
  startOnboarded();
  auto& hub = controller();
  const int port = hub.listeningPorts()->devicePort;
  TestDevice device("https://127.0.0.1:" + std::to_string(port), hub.credential()->fingerprint,
                    hub.pairing()->currentPairingToken(runtime.now()), "tablet");
  ASSERT_TRUE(device.paired());
  const DovelClient admin("http://127.0.0.1:" + std::to_string(*hub.listeningPorts()->adminPort), std::nullopt,
                          hub.pairing()->writeToken(), nullptr);
  auto published = admin.publishWidget({.name = "Lights", .html = "<p>lights</p>"});
  ASSERT_TRUE(published);
  const auto lights = published->id;
  RegisterActionArgs toggle{.widgetId = lights, .actionId = "toggle",
                            .capability = WidgetCapability::launchApp("/bin/true")};
  ASSERT_TRUE(admin.registerAction(toggle));

  const auto call = [&] {
    auto answer = device.client().invokeAction(lights, "toggle", JSONValue(JSONValue::Object{}));
    return answer ? 202 : std::get<DovelClientError>(answer.error()).status;
  };
  EXPECT_EQ(call(), 403);

  refreshNow();
  ASSERT_EQ(askedAbout(), lights);
  EXPECT_EQ(hub.pendingConsent()->name, "Lights");
  EXPECT_FALSE(hub.actionStatus().at(lights).consented);

  bool done = false;
  hub.approveConsent(lights, [&] { done = true; });
  EXPECT_EQ(askedAbout(), std::nullopt) << "withdrawn at once";
  ASSERT_TRUE(runtime.waitUntil([&] { return done; }));
  EXPECT_TRUE(hub.actionStatus().at(lights).consented);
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
  EXPECT_THAT(hub.pendingConsent()->actions,
              ElementsAre(::testing::Field(&ActionDefinition::actionId, "m"),
                          ::testing::Field(&ActionDefinition::actionId, "z")));
  EXPECT_EQ(hub.actionStatus().size(), 2u) << "the widget without actions has no entry";

  hub.dismissConsent(a);
  EXPECT_EQ(askedAbout(), std::nullopt);
  refreshNow();
  ASSERT_EQ(askedAbout(), b);
  hub.dismissConsent(b);
  refreshNow();
  refreshNow();
  EXPECT_EQ(askedAbout(), std::nullopt);

  // A review reopens A; it stays open while A waits, and allowing it lifts the put-off.
  hub.reviewActions(a);
  runtime.drain();
  ASSERT_EQ(askedAbout(), a);
  refreshNow();
  EXPECT_EQ(askedAbout(), a);
  hub.approveConsent(a);
  runtime.drain();
  EXPECT_FALSE(hub.dismissedConsent().contains(a));
  EXPECT_TRUE(hub.actionStatus().at(a).consented);
  EXPECT_EQ(askedAbout(), std::nullopt) << "B stays put off";

  // Revoking puts the widget off: not consented, and no sheet.
  hub.revokeConsent(a);
  runtime.drain();
  EXPECT_FALSE(hub.actionStatus().at(a).consented);
  EXPECT_EQ(askedAbout(), std::nullopt);

  // Nothing to review on a widget without actions or one not in the catalogue.
  hub.reviewActions("no-such-widget");
  runtime.drain();
  EXPECT_EQ(askedAbout(), std::nullopt);
}

TEST_F(Consent, AutoConsentAllowsPlainActionsButARawCommandStillAsks) {
  auto& hub = controller();
  EXPECT_FALSE(hub.autoConsentEnabled()) << "off by default";
  const auto notes = widgetWith("Notes", {launchAction("open")});
  const auto shell = widgetWith("Shell", {launchAction("open"), {.actionId = "wipe",
                                                                 .capability = WidgetCapability::rawCommand("rm -rf ~/x")}});
  refreshNow();
  ASSERT_EQ(askedAbout(), notes);

  hub.setAutoConsentEnabled(true);
  EXPECT_TRUE(settings.autoConsentControl());
  refreshNow();
  EXPECT_FALSE(hub.actionStatus().at(notes).consented) << "this pass still shows it waiting";
  EXPECT_TRUE(hub.store()->isConsented(notes));
  EXPECT_EQ(askedAbout(), shell);
  refreshNow();
  EXPECT_TRUE(hub.actionStatus().at(notes).consented);
  EXPECT_FALSE(hub.store()->isConsented(shell));
  EXPECT_EQ(askedAbout(), shell) << "the raw command waits for the person";
}

TEST_F(Consent, AnOpenRequestIsWithdrawnWhenItsWidgetGoes) {
  auto& hub = controller();
  const auto a = widgetWith("A", {launchAction("open")});
  refreshNow();
  ASSERT_EQ(askedAbout(), a);
  hub.deleteWidget(a);
  runtime.drain();
  EXPECT_EQ(askedAbout(), std::nullopt);
  EXPECT_THAT(hub.actionStatus(), IsEmpty());
}

}  // namespace
}  // namespace dovel::test
