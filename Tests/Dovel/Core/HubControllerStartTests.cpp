// Construction, start, online switching and the server task's retries.
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DovelKit/Crypto/DovelKeychain.hpp"
#include "DovelKit/Crypto/KeychainAccount.hpp"
#include "DovelServer/Catalogue/HubStore.hpp"
#include "DovelServer/Pairing/PairingService.hpp"
#include "DovelServer/Records/WidgetDataStore.hpp"
#include "support/Dovel/ControllerFixture.hpp"
#include "support/Dovel/FieldLog.hpp"
#include "support/Dovel/Ports.hpp"
#include "support/StderrRecorder.hpp"

namespace dovel::test {
namespace {

using std::chrono::milliseconds;
using ::testing::ElementsAre;

using HubControllerStart = ControllerFixture;

// Before start the controller is online but not running, has default names and config, owns no
// server or pairing service, has created no Keychain folder under the support folder and has
// scheduled no delayed work.
TEST_F(HubControllerStart, AFreshControllerHasItsInitialStateAndTouchesNoKeychain) {
  auto& hub = controller();
  EXPECT_TRUE(hub.core.online().value());
  EXPECT_FALSE(hub.core.running().value());
  EXPECT_EQ(hub.core.macName().value(), "Computer");
  EXPECT_TRUE(hub.tools.cliOnPath().value());
  EXPECT_EQ(hub.tools.cliInstall().value(), CLIInstallState::notInstalled);
  EXPECT_EQ(hub.core.config().port, 0);
  EXPECT_FALSE(hub.core.parts().server);
  EXPECT_FALSE(hub.core.parts().pairing);
  EXPECT_FALSE(std::filesystem::exists(support / "Keychain"));
  EXPECT_TRUE(runtime.pendingDelays().empty());
}

// A second start keeps the same pairing service and credential fingerprint, and does not watch the
// appearance again, but applies the appearance again. The tokens it holds are the ones stored in
// the keychain.
TEST_F(HubControllerStart, StartDoesItsOnceOnlyWorkOnceAndTheAppearanceStepEveryTime) {
  auto& hub = controller();
  hub.core.start();
  const auto pairing = hub.core.parts().pairing;
  const auto fingerprint = hub.core.parts().credential->fingerprint;
  hub.core.start();

  EXPECT_EQ(hub.core.parts().pairing, pairing);
  EXPECT_EQ(hub.core.parts().credential->fingerprint, fingerprint);
  EXPECT_EQ(appearance->applied.size(), 2u);
  EXPECT_EQ(appearance->watchCount, 1);
  EXPECT_EQ(hub.core.macName().value(), "Test Desk");
  EXPECT_EQ(hub.core.parts().pairing->writeToken(), *DovelKeychain::string(KeychainAccount::writeToken));
  EXPECT_EQ(hub.core.parts().relaySecret, DovelKeychain::string(KeychainAccount::relaySecret));
  // Not onboarded: the server exists, but no task runs it.
  ASSERT_TRUE(hub.core.parts().server);
  // Draining gives any queued server task the chance to run; without onboarding none does, so
  // nothing is advertised.
  runtime.drain();
  EXPECT_FALSE(hub.core.running().value());
  EXPECT_TRUE(advertiser->calls.empty());
}

// An onboarded start runs the hub and advertises its name with the configured port 0. The admin
// listener refuses a request without the write token as a bearer (401) and accepts one with it
// (200), and the device listener accepts connections.
TEST_F(HubControllerStart, AnOnboardedStartServesBothListenersAndAnnouncesTheHub) {
  startOnboarded();
  auto& hub = controller();
  EXPECT_TRUE(hub.core.running().value());
  EXPECT_THAT(advertiser->calls, ElementsAre("publish Test Desk 0"));
  const auto adminPort = *hub.core.listeningPorts()->adminPort;
  EXPECT_EQ(fetch(adminPort, "GET", "/admin/list")->status, 401);
  const auto token = hub.core.parts().pairing->writeToken();
  EXPECT_EQ(fetch(adminPort, "GET", "/admin/list", {{"Authorization", "Bearer " + token}})->status, 200);
  EXPECT_TRUE(accepts(hub.core.listeningPorts()->devicePort));
}

// A widget deleted while the hub is down loses its records all the same:
// before the first start, before the first run, and after a run has ended.
TEST_F(HubControllerStart, AWidgetDeletedWhileTheHubIsDownLosesItsRecords) {
  auto& hub = controller();
  // Publishes a widget, writes one record for it through a separate store on the same folder,
  // checks its database file exists, then deletes the widget and expects the file to be gone once
  // the queued work has drained.
  auto deleteWithRecords = [&](const std::string& name) {
    SCOPED_TRACE(name);
    const auto id = *hub.core.parts().store->publish(name, "<p>records</p>");
    {
      WidgetDataStore earlier(support / "store");
      ASSERT_TRUE(earlier.put(*RecordCollection::named(id, "notes"), JSONValue(1), 1));
    }
    const auto database = support / "store" / (id + ".sqlite");
    ASSERT_TRUE(std::filesystem::exists(database));
    hub.widgets.deleteWidget(id);
    runtime.drain();
    EXPECT_FALSE(std::filesystem::exists(database));
  };

  deleteWithRecords("Before the first start");
  hub.core.start();
  runtime.drain();
  ASSERT_FALSE(hub.core.running().value());
  deleteWithRecords("Before the first run");

  // The third case needs a run that has ended: onboarding lets startServer run the task, and going
  // offline plus the 250 ms wait stops it.
  settings.setDidOnboard(true);
  hub.core.startServer();
  ASSERT_TRUE(runtime.waitUntil([&] { return hub.core.listeningPorts().has_value(); }));
  hub.core.setOnline(false);
  runtime.advance(milliseconds(250));
  ASSERT_FALSE(hub.core.running().value());
  deleteWithRecords("After a run");
}

// A startServer before start does nothing. After start, two calls yield one task, which the single
// advertiser call shows.
TEST_F(HubControllerStart, StartServerBeforeStartOrTwiceStartsOneTask) {
  auto& hub = controller();
  hub.core.startServer();
  runtime.drain();
  EXPECT_FALSE(hub.core.running().value());

  hub.core.start();
  hub.core.startServer();
  hub.core.startServer();
  ASSERT_TRUE(runtime.waitUntil([&] { return hub.core.listeningPorts().has_value(); }));
  EXPECT_EQ(advertiser->calls.size(), 1u);
}

TEST_F(HubControllerStart, AFailingBindRetriesAfterGrowingDelaysAndANewTaskCountsFromOne) {
  // Holding the device port makes every bind fail until the hub goes offline.
  OccupiedPort taken;
  devicePort = taken.port();
  StderrRecorder log;
  settings.setDidOnboard(true);
  auto& hub = controller();
  hub.core.start();

  auto attemptLogged = [&](int attempt) {
    return runtime.waitUntil([&] { return log.count("(attempt " + std::to_string(attempt) + ")") > 0; });
  };
  ASSERT_TRUE(attemptLogged(1));
  EXPECT_EQ(log.count("hub server bind failed (attempt 1), retrying: cannot listen"), 1);
  // Waits of 1, 2 and 4 s: nothing happens a moment before each ends.
  for (auto [wait, next] : {std::pair{1000, 2}, {2000, 3}, {4000, 4}}) {
    runtime.advance(milliseconds(wait - 1));
    EXPECT_EQ(log.count("(attempt " + std::to_string(next) + ")"), 0);
    runtime.advance(milliseconds(1));
    ASSERT_TRUE(attemptLogged(next));
  }
  // The task keeps running through its retries, so running stays true although nothing listens.
  EXPECT_TRUE(hub.core.running().value());

  // Off, then on again after the stop: a new task, whose failures count anew.
  hub.core.setOnline(false);
  runtime.advance(milliseconds(250));
  EXPECT_FALSE(hub.core.running().value());
  hub.core.setOnline(true);
  // After the stop, switching online starts a new task whose first failure is logged as attempt 1
  // again, and no attempt 5 follows the old count.
  ASSERT_TRUE(runtime.waitUntil([&] { return log.count("(attempt 1)") == 2; }));
  EXPECT_EQ(log.count("(attempt 5)"), 0);
}

// The views offer a code only while the hub listens, and say why it does not.
TEST_F(HubControllerStart, AHeldPortIsToldUntilTheRetryListensAndAStopClearsIt) {
  // Held in an optional so the test can release the port mid-run with reset().
  std::optional<OccupiedPort> taken(std::in_place);
  devicePort = taken->port();
  StderrRecorder log;
  settings.setDidOnboard(true);
  auto& hub = controller();
  hub.core.start();
  // The bind failure is reported as portInUse on the held port, while running is true and
  // listening false.
  ASSERT_TRUE(runtime.waitUntil([&] { return hub.core.listenProblem().value().has_value(); }));
  EXPECT_EQ(hub.core.listenProblem().value(),
            (ListenProblem{.failure = ListenFailure::portInUse, .port = static_cast<std::uint16_t>(devicePort)}));
  EXPECT_TRUE(hub.core.running().value());
  EXPECT_FALSE(hub.core.listening().value());

  taken.reset();
  // Releasing the port lets the 1 s retry bind, which clears the problem.
  runtime.advance(milliseconds(1000));
  ASSERT_TRUE(runtime.waitUntil([&] { return hub.core.listening().value(); }));
  EXPECT_EQ(hub.core.listenProblem().value(), std::nullopt);
  EXPECT_TRUE(accepts(devicePort));

  hub.core.setOnline(false);
  runtime.advance(milliseconds(250));
  EXPECT_FALSE(hub.core.listening().value());
}

// Going offline arms a 250 ms stop. Coming back online within it cancels the stop. Otherwise at
// exactly 250 ms the hub stops, drops its ports, sends the advertiser "stop" and closes the
// listener.
TEST_F(HubControllerStart, GoingOfflineStopsTheHubAfterTheWaitButBackOnWithinItKeepsItRunning) {
  startOnboarded();
  auto& hub = controller();
  const int port = hub.core.listeningPorts()->devicePort;

  hub.core.setOnline(false);
  runtime.advance(milliseconds(100));
  hub.core.setOnline(true);
  runtime.advance(milliseconds(1000));
  EXPECT_TRUE(hub.core.running().value());
  EXPECT_TRUE(accepts(port));

  hub.core.setOnline(false);
  runtime.advance(milliseconds(249));
  EXPECT_TRUE(hub.core.running().value());
  runtime.advance(milliseconds(1));
  EXPECT_FALSE(hub.core.running().value());
  EXPECT_FALSE(hub.core.listeningPorts());
  EXPECT_EQ(advertiser->calls.back(), "stop");
  EXPECT_TRUE(closesSoon(port));

  // Back on: the kept server value serves again.
  hub.core.setOnline(true);
  ASSERT_TRUE(runtime.waitUntil([&] { return hub.core.listeningPorts().has_value(); }));
}

// Setting online to true while already online schedules nothing: the advertiser hears no new call
// and the hub keeps running.
TEST_F(HubControllerStart, SettingOnlineToItsValueStartsAndStopsNothing) {
  startOnboarded();
  auto& hub = controller();
  const auto calls = advertiser->calls;
  hub.core.setOnline(true);
  runtime.advance(milliseconds(1000));
  EXPECT_EQ(advertiser->calls, calls);
  EXPECT_TRUE(hub.core.running().value());
}

// The 250 ms stop runs even with no server, so the advertiser hears "stop" without a prior
// publish.
TEST_F(HubControllerStart, GoingOfflineWithoutAServerStillStopsAfterTheWait) {
  auto& hub = controller();
  hub.core.setOnline(false);
  EXPECT_TRUE(advertiser->calls.empty());
  runtime.advance(milliseconds(250));
  EXPECT_THAT(advertiser->calls, ElementsAre("stop"));
}

// Every pulse reaches the chirp handler after the drain. Only an object whose "ring" is the
// boolean true rings; a string, a number, another key, an array or a bare true do not.
TEST_F(HubControllerStart, APulseAlwaysChirpsAndRingsOnlyForTheBooleanTrue) {
  auto& hub = controller();
  std::vector<BirdChirp> chirps;
  hub.devices.setChirpHandler([&](const BirdChirp& chirp) { chirps.push_back(chirp); });
  const std::vector<std::pair<JSONValue, bool>> cases = {
      {JSONValue::Object{{"ring", true}}, true}, {JSONValue::Object{{"ring", "true"}}, false},
      {JSONValue::Object{{"ring", 1}}, false},   {JSONValue::Object{{"other", true}}, false},
      {JSONValue::Array{true}, false},           {JSONValue(true), false},
  };
  for (const auto& [data, ring] : cases) hub.devices.handlePulse("device-1", data);
  runtime.drain();
  ASSERT_EQ(chirps.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(chirps[i], (BirdChirp{"device-1", cases[i].second})) << i;
}

// The relay setting reads true, yet the relay info reports it disabled with no base URL.
TEST_F(HubControllerStart, TheRelayIsReportedDisabledWhateverTheSetting) {
  EXPECT_TRUE(controller().core.relayEnabled().value());
  EXPECT_FALSE(relayInfo().enabled);
  EXPECT_FALSE(relayInfo().baseURL);
}

// Each setter stores its value in the settings and announces its field, in call order. The
// appearance setter also applies the style.
TEST_F(HubControllerStart, ObserversHearEachFieldThatChanged) {
  auto& hub = controller();
  FieldLog fields(hub);
  const auto& heard = fields.heard;
  hub.consent.setAutoConsentEnabled(false);  // the same value: still stored and announced
  hub.appearance.setAppearanceStyle(AppearanceStyle::dark);
  EXPECT_THAT(heard, ElementsAre("autoConsentEnabled", "appearanceStyle"));
  EXPECT_EQ(settings.boolean(AppSettings::autoConsentKey, true), false);
  EXPECT_EQ(settings.appearance(), AppearanceStyle::dark);
  EXPECT_EQ(appearance->applied.back(), AppearanceStyle::dark);
}

}  // namespace
}  // namespace dovel::test
