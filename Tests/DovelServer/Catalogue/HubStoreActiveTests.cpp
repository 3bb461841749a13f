#include "HubStoreFixture.hpp"

namespace dovel {
namespace {

using ::testing::ElementsAre;

std::vector<std::string> idsOf(const ListWidgetsResult& result) {
  std::vector<std::string> ids;
  for (const auto& manifest : result.widgets) ids.push_back(manifest.id);
  return ids;
}

TEST_F(HubStoreTest, GlobalActivationRewritesDeviceEntries) {
  auto a = store->publish("A", "a");
  auto b = store->publish("B", "b");
  auto c = store->publish("C", "c");
  store->setActive(b, "d1");
  store->setActive(c, "d2");
  EXPECT_EQ(store->active().id, a);  // one device's choice leaves the rest alone
  EXPECT_EQ(store->active("d1").id, b);
  EXPECT_EQ(store->active("d2").id, c);
  events.clear();
  auto version = store->active().version;
  ASSERT_TRUE(store->setActive(a));
  EXPECT_THAT(events, ElementsAre("setActiveWidget " + a + " to all"));
  EXPECT_EQ(store->active().version, version + 1);
  EXPECT_EQ(store->active("d1").id, a);
  EXPECT_EQ(store->active("d2").id, a);
  // Again: the same change and notice once more.
  ASSERT_TRUE(store->setActive(a));
  EXPECT_EQ(events.size(), 2u);
  EXPECT_EQ(store->active().version, version + 2);

  auto before = read("widgets.json");
  EXPECT_FALSE(store->setActive("nope"));
  EXPECT_FALSE(store->setActive("nope", "d1"));
  EXPECT_EQ(read("widgets.json"), before);
  EXPECT_EQ(events.size(), 2u);
}

TEST_F(HubStoreTest, EnsureActiveRecordsTheGlobalWidgetOnce) {
  EXPECT_FALSE(store->ensureActive("d1"));
  EXPECT_FALSE(std::filesystem::exists(file("widgets.json")));
  auto a = store->publish("A", "a");
  auto b = store->publish("B", "b");
  auto version = store->active().version;
  EXPECT_EQ(store->ensureActive("d1"), a);
  std::filesystem::remove(file("widgets.json"));
  EXPECT_EQ(store->ensureActive("d1"), a);
  EXPECT_FALSE(std::filesystem::exists(file("widgets.json")));  // nothing new to write
  EXPECT_EQ(store->active().version, version);
  EXPECT_TRUE(events.size() == 1u);  // only the first publication's activation
  // From now on the device follows global changes through its own entry.
  store->setActive(b);
  EXPECT_EQ(store->active("d1").id, b);
  store->forgetDevice("d1");
  EXPECT_EQ(store->active("d1").id, b);
  open();
  EXPECT_EQ(store->list("d1").activeWidgetId, b);
}

TEST_F(HubStoreTest, ActiveAndListWithoutAnyActiveWidget) {
  store->publishWithID("x", "x");
  EXPECT_FALSE(store->active("d1").id);
  EXPECT_EQ(store->active("d1").version, 0);
  EXPECT_FALSE(store->active().birdIndex);
  EXPECT_FALSE(store->list("d1").activeWidgetId);
  EXPECT_THAT(idsOf(store->list()), ElementsAre("x"));
}

TEST_F(HubStoreTest, SetOrderPutsListedWidgetsFirst) {
  auto a = store->publish("A", "a");
  auto b = store->publish("B", "b");
  auto c = store->publish("C", "c");
  auto version = store->active().version;
  store->setOrder({b, "x", a, b});
  EXPECT_THAT(idsOf(store->list()), ElementsAre(b, a, c));
  EXPECT_EQ(store->active().version, version);
  open();
  EXPECT_THAT(idsOf(store->list()), ElementsAre(b, a, c));
}

TEST_F(HubStoreTest, DeletingTheActiveWidgetMovesDevicesToTheFirstName) {
  auto gone = store->publish("Zeta", "z");
  auto beta = store->publish("beta", "b");
  auto alpha = store->publish("Alpha", "a");
  store->publish("Clock", "c");
  store->setActive(gone, "d1");
  store->setActive(gone, "d2");
  store->setActive(beta, "d3");
  store->setData(gone, JSONValue(1.0), 5);
  store->setActions(gone, {launch("open", "Mail")});
  store->approveConsent(gone, store->declaredActions(gone));
  events.clear();
  auto version = store->active().version;
  store->delete_(gone);
  EXPECT_THAT(events, ElementsAre("delete " + gone, "setActiveWidget " + alpha + " to d1",
                                  "setActiveWidget " + alpha + " to d2"));
  EXPECT_EQ(store->active().id, alpha);
  EXPECT_EQ(store->active("d3").id, beta);
  EXPECT_EQ(store->active().version, version + 1);
  EXPECT_FALSE(store->data(gone));
  EXPECT_FALSE(store->html(gone));
  EXPECT_TRUE(store->declaredActions(gone).empty());
  EXPECT_FALSE(store->isConsented(gone));
  EXPECT_TRUE(store->versions(gone).empty());
  EXPECT_EQ(read("data.json"), "{}");
  auto state = stateOf(*store, {"d1", "d2", "d3"});
  open();
  EXPECT_EQ(stateOf(*store, {"d1", "d2", "d3"}), state);
}

TEST_F(HubStoreTest, DeletingTheLastWidgetLeavesNothingActive) {
  auto only = store->publish("A", "a");
  store->setActive(only, "d1");
  events.clear();
  auto version = store->active().version;
  store->delete_(only);
  EXPECT_THAT(events, ElementsAre("delete " + only));
  EXPECT_FALSE(store->active().id);
  EXPECT_FALSE(store->active("d1").id);
  EXPECT_EQ(store->active().version, version + 1);
}

TEST_F(HubStoreTest, DeletingAHiddenOrUnknownWidgetStillWritesAndAnnounces) {
  store->publish("A", "a");
  auto hidden = store->publish("B", "b");
  events.clear();
  auto version = store->active().version;
  std::filesystem::remove(file("widgets.json"));
  store->delete_(hidden);
  EXPECT_THAT(events, ElementsAre("delete " + hidden));
  EXPECT_EQ(store->active().version, version);
  EXPECT_TRUE(std::filesystem::exists(file("widgets.json")));
  EXPECT_TRUE(std::filesystem::exists(file("data.json")));
  store->delete_("unknown");
  EXPECT_EQ(events.back(), "delete unknown");
}

TEST_F(HubStoreTest, DeleteWritesDataAndAnnouncesBeforeRepairingActiveWidgets) {
  auto a = store->publish("A", "a");
  store->publish("B", "b");
  store->setActive(a, "d1");
  store->setData(a, JSONValue("x"), 1);
  std::vector<std::string> seen;
  store->setOnDelete([&](const std::string&) {
    seen.push_back("delete data " + read("data.json") + " active " +
                   std::to_string(read("widgets.json").find("\"activeWidgetId\":\"" + a) != std::string::npos));
  });
  store->setOnChange([&](const ControlMessage&, const std::optional<std::string>&) {
    seen.push_back("change active " +
                   std::to_string(read("widgets.json").find("\"activeWidgetId\":\"" + a) != std::string::npos));
  });
  store->delete_(a);
  EXPECT_THAT(seen, ElementsAre("delete data {} active 1", "change active 0"));
}

TEST_F(HubStoreTest, DataForAnyIdIsStoredAndAnnounced) {
  auto envelope = store->setData("not-a-widget", JSONValue(JSONValue::Object{{"t", 21.5}}), 1234.5);
  EXPECT_EQ(envelope.widgetId, "not-a-widget");
  EXPECT_EQ(envelope.ts, 1234.5);
  EXPECT_THAT(events, ElementsAre("data not-a-widget {\"t\":21.5}"));
  EXPECT_EQ(store->data("not-a-widget"), envelope);
  EXPECT_FALSE(std::filesystem::exists(file("widgets.json")));
  store->publish("A", "a");  // data.json is only read beside a catalogue
  open();
  EXPECT_EQ(store->data("not-a-widget"), envelope);
  EXPECT_FALSE(store->data("other"));
  EXPECT_FALSE(store->html("other"));
  EXPECT_FALSE(store->iconPNG("other"));
}

}  // namespace
}  // namespace dovel
