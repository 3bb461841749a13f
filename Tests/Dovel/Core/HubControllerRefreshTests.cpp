// The refresh pass, open widgets, seeding, deletion and the periodic loops.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/Dovel/ControllerFixture.hpp"
#include "support/Dovel/StderrRecorder.hpp"
#include "DovelServer/Catalogue/HubStore.hpp"
#include "DovelServer/Pairing/PairingService.hpp"

namespace dovel::test {
namespace {

using std::chrono::milliseconds;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class HubControllerRefresh : public ControllerFixture {
 protected:
  void refreshNow() {
    bool done = false;
    controller().refresh([&] { done = true; });
    runtime.drain();
    ASSERT_TRUE(done);
  }

  std::string pair(const std::string& deviceId) {
    auto& pairing = *controller().pairing();
    const double now = runtime.now();
    return pairing.pair(PairRequest{pairing.currentPairingToken(now), deviceId, "Desk iPad", "ipad"}, now)->sessionToken;
  }
};

TEST_F(HubControllerRefresh, APassFillsTheFieldsAndAQuietPassAnnouncesNothing) {
  auto& hub = controller();
  hub.start();
  const auto clock = hub.store()->publish("Clock", "<p>clock</p>");
  hub.store()->publish("Notes", "<p>notes</p>");
  pair("device-1");
  std::vector<ControllerField> heard;
  hub.setObserver([&](ControllerField field) { heard.push_back(field); });

  refreshNow();
  ASSERT_EQ(hub.widgets().size(), 2u);
  EXPECT_EQ(hub.widgets()[0].name, "Clock");
  EXPECT_EQ(hub.activeWidgetId(), clock);
  ASSERT_EQ(hub.pairedDevices().size(), 1u);
  EXPECT_EQ(hub.pairedDevices()[0].deviceId, "device-1");
  EXPECT_THAT(heard, ElementsAre(ControllerField::pairedDevices, ControllerField::widgets, ControllerField::activeWidgetId));

  heard.clear();
  refreshNow();
  EXPECT_THAT(heard, IsEmpty());
}

TEST_F(HubControllerRefresh, WithoutPairingOrServerAPassReadsOnlyTheCatalogue) {
  auto& hub = controller();
  hub.store()->publish("Clock", "<p>clock</p>");
  refreshNow();
  EXPECT_EQ(hub.widgets().size(), 1u);
  EXPECT_THAT(hub.pairedDevices(), IsEmpty());
}

TEST_F(HubControllerRefresh, AnUnconfirmedOpenShowsForExactlyThreePasses) {
  auto& hub = controller();
  hub.start();
  hub.store()->publish("Clock", "<p>clock</p>");
  const auto notes = hub.store()->publish("Notes", "<p>notes</p>");

  hub.openWidget(notes, "device-1");
  // Shown at once, and animated: a device joined the map.
  EXPECT_EQ(hub.openWidgetsByDevice(), (std::map<std::string, std::string>{{"device-1", notes}}));
  EXPECT_TRUE(hub.openWidgetsChangeAnimated());
  runtime.drain();  // the open's own work and the pass it ends with
  EXPECT_EQ(hub.store()->active("device-1").id, notes);

  for (int pass = 2; pass <= 3; ++pass) {
    refreshNow();
    EXPECT_EQ(hub.openWidgetsByDevice().size(), 1u) << "pass " << pass;
  }
  refreshNow();
  EXPECT_THAT(hub.openWidgetsByDevice(), IsEmpty());
  EXPECT_TRUE(hub.openWidgetsChangeAnimated());
}

TEST_F(HubControllerRefresh, OpeningOnEveryDeviceWithNoneConnectedOnlySetsTheActiveWidget) {
  auto& hub = controller();
  hub.start();
  hub.store()->publish("Clock", "<p>clock</p>");
  const auto notes = hub.store()->publish("Notes", "<p>notes</p>");
  hub.openWidget(notes);
  EXPECT_THAT(hub.openWidgetsByDevice(), IsEmpty());
  runtime.drain();
  EXPECT_EQ(hub.activeWidgetId(), notes);
}

TEST_F(HubControllerRefresh, TheTapDemoIsSeededOnlyIntoAnEmptyCatalogueThatHasTheDocument) {
  auto& hub = controller();
  hub.seedTapDemo();
  runtime.drain();
  EXPECT_THAT(hub.widgets(), IsEmpty()) << "no document, no demo";

  documents["interactive-widget"] = "<p>tap</p>";
  bool done = false;
  hub.seedTapDemo([&] { done = true; });
  runtime.drain();
  ASSERT_TRUE(done);
  ASSERT_EQ(hub.widgets().size(), 1u);
  const auto& demo = hub.widgets()[0];
  EXPECT_EQ(demo.name, "Tap demo");
  EXPECT_EQ(demo.builtInSlug, "tap-demo");
  EXPECT_EQ(demo.builtInVersion, 8);
  EXPECT_EQ(demo.templateHash, demo.htmlHash);
  EXPECT_EQ(demo.icon->value, "hand.rays.fill");
  EXPECT_EQ(hub.activeWidgetId(), demo.id);

  hub.seedTapDemo();
  runtime.drain();
  EXPECT_EQ(hub.widgets().size(), 1u);
}

TEST_F(HubControllerRefresh, CompletingTheOnboardingRecordsItAndSeedsNothingIntoACatalogueWithWidgets) {
  documents["interactive-widget"] = "<p>tap</p>";
  auto& hub = controller();
  hub.store()->publish("From an agent", "<p>agent</p>");
  hub.completeOnboarding();
  runtime.drain();
  EXPECT_TRUE(settings.didOnboard());
  EXPECT_EQ(hub.widgets().size(), 1u);
}

TEST_F(HubControllerRefresh, DeletingAWidgetRefreshesTheCatalogue) {
  auto& hub = controller();
  const auto clock = hub.store()->publish("Clock", "<p>clock</p>");
  refreshNow();
  hub.deleteWidget(clock);
  runtime.drain();
  EXPECT_THAT(hub.widgets(), IsEmpty());
}

TEST_F(HubControllerRefresh, TheLoopsStartOnceAndFeedTheFirstWidgetOfEachName) {
  StderrRecorder log;
  auto& hub = controller();
  const auto cpu = hub.store()->publish("CPU", "<p>1</p>");
  const auto secondCpu = hub.store()->publish("CPU", "<p>2</p>");
  startOnboarded();
  EXPECT_EQ(statistics->cpuSamples, 1);
  EXPECT_EQ(statistics->memorySamples, 1);
  EXPECT_EQ(statistics->systemSamples, 0) << "no widget named System";
  EXPECT_EQ(log.count("usage widget (Claude Code) not found"), 1);
  ASSERT_TRUE(hub.store()->data(cpu));
  EXPECT_FALSE(hub.store()->data(secondCpu));

  // Off and on again: the loops keep their one schedule.
  hub.setOnline(false);
  runtime.advance(milliseconds(250));
  hub.setOnline(true);
  ASSERT_TRUE(runtime.waitUntil([&] { return hub.listeningPorts().has_value(); }));
  runtime.advance(milliseconds(750));
  EXPECT_EQ(statistics->cpuSamples, 2);
  runtime.advance(milliseconds(60'000));
  EXPECT_EQ(statistics->cpuSamples, 62);
  EXPECT_EQ(log.count("usage widget (Claude Code) not found"), 2);
}

}  // namespace
}  // namespace dovel::test
