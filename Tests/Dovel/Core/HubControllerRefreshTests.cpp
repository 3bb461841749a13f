// The refresh pass, open widgets, seeding, deletion and the periodic loops.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DovelServer/Catalogue/HubStore.hpp"
#include "DovelServer/Pairing/PairingService.hpp"
#include "support/Dovel/ControllerFixture.hpp"
#include "support/Dovel/FieldLog.hpp"
#include "support/StderrRecorder.hpp"

namespace dovel::test {
namespace {

using std::chrono::milliseconds;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Fixture helpers that drive the controller through the shared runtime, so each test can run a
// pass or pair a device in a single line.
class HubControllerRefresh : public ControllerFixture {
 protected:
  // Runs one refresh pass to its end. The completion callback sets done, and drain runs the queued
  // work. The assertion fails the test if the pass never called back.
  void refreshNow() {
    bool done = false;
    controller().core.refresh([&] { done = true; });
    runtime.drain();
    ASSERT_TRUE(done);
  }

  // Pairs a device at the runtime's current time using the token the pairing service offers at
  // that moment, and returns its session token. The dereference assumes the pairing succeeds, and
  // the pairing service exists only after start().
  std::string pair(const std::string& deviceId) {
    auto& pairing = *controller().core.parts().pairing;
    const double now = runtime.now();
    return pairing.pair(PairRequest{pairing.currentPairingToken(now), deviceId, "Desk iPad", "ipad"}, now)
        ->sessionToken;
  }
};

// The first pass fills every field and announces them in the order pairedDevices, widgets,
// activeWidgetId. A second pass with nothing changed must announce nothing.
TEST_F(HubControllerRefresh, APassFillsTheFieldsAndAQuietPassAnnouncesNothing) {
  auto& hub = controller();
  hub.core.start();
  // The first widget published is expected to become the active one, as the check on
  // activeWidgetId below shows.
  const auto clock = *hub.core.parts().store->publish("Clock", "<p>clock</p>");
  hub.core.parts().store->publish("Notes", "<p>notes</p>");
  pair("device-1");
  FieldLog fields(hub);
  auto& heard = fields.heard;

  refreshNow();
  ASSERT_EQ(hub.widgets.widgets().value().size(), 2u);
  EXPECT_EQ(hub.widgets.widgets().value()[0].name, "Clock");
  EXPECT_EQ(hub.widgets.activeWidgetId().value(), clock);
  ASSERT_EQ(hub.devices.pairedDevices().value().size(), 1u);
  EXPECT_EQ(hub.devices.pairedDevices().value()[0].deviceId, "device-1");
  EXPECT_THAT(heard, ElementsAre("pairedDevices", "widgets", "activeWidgetId"));

  // Clearing the log leaves only what the second, unchanged pass announces.
  heard.clear();
  refreshNow();
  EXPECT_THAT(heard, IsEmpty());
}

// With no start there is no pairing service or server, yet a pass still fills the widget list from
// the store and leaves the device list empty.
TEST_F(HubControllerRefresh, WithoutPairingOrServerAPassReadsOnlyTheCatalogue) {
  auto& hub = controller();
  hub.core.parts().store->publish("Clock", "<p>clock</p>");
  refreshNow();
  EXPECT_EQ(hub.widgets.widgets().value().size(), 1u);
  EXPECT_THAT(hub.devices.pairedDevices().value(), IsEmpty());
}

// An open sent to one device that never confirms it stays in the map for three passes and is gone
// on the fourth, and both its arrival and its removal are animated.
TEST_F(HubControllerRefresh, AnUnconfirmedOpenShowsForExactlyThreePasses) {
  auto& hub = controller();
  hub.core.start();
  hub.core.parts().store->publish("Clock", "<p>clock</p>");
  const auto notes = *hub.core.parts().store->publish("Notes", "<p>notes</p>");

  hub.devices.openWidget(notes, "device-1");
  // Shown at once, and animated: a device joined the map.
  EXPECT_EQ(hub.devices.openWidgets().value().byDevice, (std::map<std::string, std::string>{{"device-1", notes}}));
  EXPECT_TRUE(hub.devices.openWidgets().value().animated);
  runtime.drain();  // the open's own work and the pass it ends with
  EXPECT_EQ(hub.core.parts().store->active("device-1").id, notes);

  // Passes 2 and 3 keep the entry, because the drain above already ran pass 1.
  for (int pass = 2; pass <= 3; ++pass) {
    refreshNow();
    EXPECT_EQ(hub.devices.openWidgets().value().byDevice.size(), 1u) << "pass " << pass;
  }
  // Pass 4 drops the entry. It is animated because a device left the map.
  refreshNow();
  EXPECT_THAT(hub.devices.openWidgets().value().byDevice, IsEmpty());
  EXPECT_TRUE(hub.devices.openWidgets().value().animated);
}

// With no device named, the open targets every device. With none connected the map stays empty,
// but after the drain the widget is still the active one.
TEST_F(HubControllerRefresh, OpeningOnEveryDeviceWithNoneConnectedOnlySetsTheActiveWidget) {
  auto& hub = controller();
  hub.core.start();
  hub.core.parts().store->publish("Clock", "<p>clock</p>");
  const auto notes = *hub.core.parts().store->publish("Notes", "<p>notes</p>");
  hub.devices.openWidget(notes);
  EXPECT_THAT(hub.devices.openWidgets().value().byDevice, IsEmpty());
  runtime.drain();
  EXPECT_EQ(hub.widgets.activeWidgetId().value(), notes);
}

// Three calls. With no "interactive-widget" document nothing is seeded. With the document, one
// built-in widget is seeded and made active. With the catalogue no longer empty, a third call adds
// nothing.
TEST_F(HubControllerRefresh, TheTapDemoIsSeededOnlyIntoAnEmptyCatalogueThatHasTheDocument) {
  auto& hub = controller();
  hub.widgets.seedTapDemo();
  runtime.drain();
  EXPECT_THAT(hub.widgets.widgets().value(), IsEmpty()) << "no document, no demo";

  documents["interactive-widget"] = "<p>tap</p>";
  bool done = false;
  hub.widgets.seedTapDemo([&] { done = true; });
  runtime.drain();
  ASSERT_TRUE(done);
  ASSERT_EQ(hub.widgets.widgets().value().size(), 1u);
  const auto& demo = hub.widgets.widgets().value()[0];
  EXPECT_EQ(demo.name, "Tap demo");
  EXPECT_EQ(demo.builtInSlug, "tap-demo");
  EXPECT_EQ(demo.builtInVersion, 8);
  // Equal hashes mean the seeded HTML is the template exactly as stored.
  EXPECT_EQ(demo.templateHash, demo.htmlHash);
  EXPECT_EQ(demo.icon->value, "hand.rays.fill");
  EXPECT_EQ(hub.widgets.activeWidgetId().value(), demo.id);

  hub.widgets.seedTapDemo();
  runtime.drain();
  EXPECT_EQ(hub.widgets.widgets().value().size(), 1u);
}

// The document is present, so only the catalogue's existing widget keeps the demo out. The
// onboarding flag is still stored.
TEST_F(HubControllerRefresh, CompletingTheOnboardingRecordsItAndSeedsNothingIntoACatalogueWithWidgets) {
  documents["interactive-widget"] = "<p>tap</p>";
  auto& hub = controller();
  hub.core.parts().store->publish("From an agent", "<p>agent</p>");
  hub.core.completeOnboarding();
  runtime.drain();
  EXPECT_TRUE(settings.didOnboard());
  EXPECT_EQ(hub.widgets.widgets().value().size(), 1u);
}

// The deletion's queued work ends with a pass, so the widget list empties without a separate
// refreshNow.
TEST_F(HubControllerRefresh, DeletingAWidgetRefreshesTheCatalogue) {
  auto& hub = controller();
  const auto clock = *hub.core.parts().store->publish("Clock", "<p>clock</p>");
  refreshNow();
  hub.widgets.deleteWidget(clock);
  runtime.drain();
  EXPECT_THAT(hub.widgets.widgets().value(), IsEmpty());
}

// Two widgets share the name "CPU", and only the first one published receives sampled data. The
// loops take one sample of CPU and memory at start and then one CPU sample per second. A missing
// usage widget is logged once.
TEST_F(HubControllerRefresh, TheLoopsStartOnceAndFeedTheFirstWidgetOfEachName) {
  StderrRecorder log;
  auto& hub = controller();
  const auto cpu = *hub.core.parts().store->publish("CPU", "<p>1</p>");
  const auto secondCpu = *hub.core.parts().store->publish("CPU", "<p>2</p>");
  startOnboarded();
  EXPECT_EQ(statistics->cpuSamples, 1);
  EXPECT_EQ(statistics->memorySamples, 1);
  EXPECT_EQ(statistics->systemSamples, 0) << "no widget named System";
  EXPECT_EQ(log.count("] info: usage widget (Claude Code) not found"), 1) << "a new install's normal state";
  EXPECT_EQ(log.count("error:"), 0) << log.text();
  ASSERT_TRUE(hub.core.parts().store->data(cpu));
  EXPECT_FALSE(hub.core.parts().store->data(secondCpu));

  // Off and on again: the loops keep their one schedule.
  hub.core.setOnline(false);
  // 250 ms is the offline wait (see the start tests), so the hub is stopped before it is switched
  // back on.
  runtime.advance(milliseconds(250));
  hub.core.setOnline(true);
  ASSERT_TRUE(runtime.waitUntil([&] { return hub.core.listeningPorts().has_value(); }));
  // 750 ms more brings the clock to one second after the first sample. One more sample here, and
  // 60 more over the next minute, shows no second schedule was added by the restart.
  runtime.advance(milliseconds(750));
  EXPECT_EQ(statistics->cpuSamples, 2);
  runtime.advance(milliseconds(60'000));
  EXPECT_EQ(statistics->cpuSamples, 62);
  EXPECT_EQ(log.count("usage widget (Claude Code) not found"), 1) << "said once, not every minute";
}

// The "not found" line is logged once while the usage widget stays missing. Publishing it lets the
// next minute's pass write its data. Deleting it makes the following minutes log the line once
// more, for a total of 2.
TEST_F(HubControllerRefresh, AMissingUsageWidgetIsLoggedAgainOnlyAfterItWasFound) {
  StderrRecorder log;
  auto& hub = controller();
  startOnboarded();
  const auto minute = milliseconds(60'000);
  runtime.advance(minute);
  EXPECT_EQ(log.count("usage widget (Claude Code) not found"), 1);

  const auto usage = *hub.core.parts().store->publish("Claude Code", "<p>usage</p>");
  runtime.advance(minute);
  EXPECT_TRUE(hub.core.parts().store->data(usage));
  ASSERT_TRUE(hub.core.parts().store->delete_(usage));
  runtime.advance(minute);
  runtime.advance(minute);
  EXPECT_EQ(log.count("usage widget (Claude Code) not found"), 2);
}

}  // namespace
}  // namespace dovel::test
