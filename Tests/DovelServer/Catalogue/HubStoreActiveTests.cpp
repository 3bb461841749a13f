/*
 * Tests which widget each device shows, the catalogue order, deletion, and pushed data in
 * HubStore, watching the files through the fixture's read and file helpers and the notices through
 * events. A global setActive rewrites every device entry and raises active().version by one.
 * ensureActive records a device's current choice, so that later global changes reach the device
 * through its own entry. Deleting a widget moves the devices that showed it to another widget and
 * drops its data, HTML, actions and versions; the delete hook sees the catalogue and data.json
 * already written. setData takes any id, refuses non-finite numbers before changing anything, and
 * takes back pushes whose write fails.
 */
#include <cmath>
#include <future>
#include <limits>

#include "HubStoreFixture.hpp"
#include "support/UnwritableFolder.hpp"

namespace dovel {
namespace {

using ::testing::ElementsAre;

// Lists the manifest ids in list() order, for ElementsAre checks of the catalogue order.
std::vector<std::string> idsOf(const ListWidgetsResult& result) {
  std::vector<std::string> ids;
  for (const auto& manifest : result.widgets) ids.push_back(manifest.id);
  return ids;
}

TEST_F(HubStoreTest, GlobalActivationRewritesDeviceEntries) {
  auto a = *store->publish("A", "a");
  auto b = *store->publish("B", "b");
  auto c = *store->publish("C", "c");
  // A setActive naming a device changes only that device; the global choice stays a, the first one
  // published.
  EXPECT_TRUE(store->setActive(b, "d1"));
  EXPECT_TRUE(store->setActive(c, "d2"));
  EXPECT_EQ(store->active().id, a);  // one device's choice leaves the rest alone
  EXPECT_EQ(store->active("d1").id, b);
  EXPECT_EQ(store->active("d2").id, c);
  events.clear();
  auto version = store->active().version;
  ASSERT_TRUE(store->setActive(a));
  // A global change is announced once, as "to all", even though it rewrites the d1 and d2 entries
  // too.
  EXPECT_THAT(events, ElementsAre("setActiveWidget " + a + " to all"));
  EXPECT_EQ(store->active().version, version + 1);
  EXPECT_EQ(store->active("d1").id, a);
  EXPECT_EQ(store->active("d2").id, a);
  // Again: the same change and notice once more.
  ASSERT_TRUE(store->setActive(a));
  EXPECT_EQ(events.size(), 2u);
  EXPECT_EQ(store->active().version, version + 2);

  // For an unknown id, both the global and the per-device forms fail, with no journal write and no
  // event.
  auto before = read("widgets.journal");
  EXPECT_FALSE(store->setActive("nope"));
  EXPECT_FALSE(store->setActive("nope", "d1"));
  EXPECT_EQ(read("widgets.journal"), before);
  EXPECT_EQ(events.size(), 2u);
}

TEST_F(HubStoreTest, EnsureActiveRecordsTheGlobalWidgetOnce) {
  // With no widgets there is nothing to record: the answer is empty and no journal file appears.
  EXPECT_FALSE(store->ensureActive("d1"));
  EXPECT_FALSE(std::filesystem::exists(file("widgets.journal")));
  auto a = *store->publish("A", "a");
  auto b = *store->publish("B", "b");
  auto version = store->active().version;
  EXPECT_EQ(store->ensureActive("d1"), a);
  const auto written = read("widgets.journal");
  EXPECT_EQ(store->ensureActive("d1"), a);
  // The second call finds d1 already recorded, so the journal and the version stay as they were.
  EXPECT_EQ(read("widgets.journal"), written);  // nothing new to write
  EXPECT_EQ(store->active().version, version);
  EXPECT_TRUE(events.size() == 1u);  // only the first publication's activation
  // From now on the device follows global changes through its own entry.
  EXPECT_TRUE(store->setActive(b));
  EXPECT_EQ(store->active("d1").id, b);
  // After forgetDevice, d1 falls back to the global choice, which is also b, so what it shows does
  // not change.
  EXPECT_TRUE(store->forgetDevice("d1"));
  EXPECT_EQ(store->active("d1").id, b);
  open();
  EXPECT_EQ(store->list("d1").activeWidgetId, b);
}

TEST_F(HubStoreTest, ActiveAndListWithoutAnyActiveWidget) {
  // Unlike publish, publishWithID leaves x inactive, so no device has a widget and the version
  // stays 0.
  EXPECT_TRUE(store->publishWithID("x", "x"));
  EXPECT_FALSE(store->active("d1").id);
  EXPECT_EQ(store->active("d1").version, 0);
  EXPECT_FALSE(store->active().birdIndex);
  EXPECT_FALSE(store->list("d1").activeWidgetId);
  EXPECT_THAT(idsOf(store->list()), ElementsAre("x"));
}

TEST_F(HubStoreTest, SetOrderPutsListedWidgetsFirst) {
  auto a = *store->publish("A", "a");
  auto b = *store->publish("B", "b");
  auto c = *store->publish("C", "c");
  auto version = store->active().version;
  // "x" names no widget and is ignored, and the duplicate b counts once. c, not listed, follows
  // the listed ones, and the version does not move.
  EXPECT_TRUE(store->setOrder({b, "x", a, b}));
  EXPECT_THAT(idsOf(store->list()), ElementsAre(b, a, c));
  EXPECT_EQ(store->active().version, version);
  open();
  EXPECT_THAT(idsOf(store->list()), ElementsAre(b, a, c));
}

TEST_F(HubStoreTest, DeletingTheActiveWidgetMovesDevicesToTheFirstName) {
  auto gone = *store->publish("Zeta", "z");
  auto beta = *store->publish("beta", "b");
  auto alpha = *store->publish("Alpha", "a");
  store->publish("Clock", "c");
  EXPECT_TRUE(store->setActive(gone, "d1"));
  EXPECT_TRUE(store->setActive(gone, "d2"));
  EXPECT_TRUE(store->setActive(beta, "d3"));
  // d4 had no entry of its own, so it records the global choice, which is gone, the first widget
  // published.
  EXPECT_EQ(store->ensureActive("d4"), gone);  // follows the global choice
  EXPECT_TRUE(store->setData(gone, JSONValue(1.0), 5));
  EXPECT_TRUE(store->setActions(gone, {launch("open", "Mail")}));
  EXPECT_TRUE(store->approveConsent(gone, store->declaredActions(gone)));
  events.clear();
  auto version = store->active().version;
  EXPECT_TRUE(store->delete_(gone));
  // Only the devices on gone move, each with its own event, in order d1, d2, d4, and then the
  // delete event. d3 stays on beta. The global choice also moves to Alpha, with no event of its
  // own.
  EXPECT_THAT(events, ElementsAre("setActiveWidget " + alpha + " to d1", "setActiveWidget " + alpha + " to d2",
                                  "setActiveWidget " + alpha + " to d4", "delete " + gone));
  EXPECT_EQ(store->active().id, alpha);
  EXPECT_EQ(store->active("d3").id, beta);
  EXPECT_EQ(store->active("d4").id, alpha);
  // The whole delete raises the version once, not once per device moved.
  EXPECT_EQ(store->active().version, version + 1);
  EXPECT_FALSE(store->data(gone));
  EXPECT_FALSE(store->html(gone));
  EXPECT_TRUE(store->declaredActions(gone).empty());
  EXPECT_FALSE(store->isConsented(gone));
  EXPECT_TRUE(store->versions(gone).empty());
  // The deleted widget's data leaves data.json, which here leaves an empty object.
  EXPECT_EQ(read("data.json"), "{}");
  // The state of all four devices reads back unchanged after open().
  auto state = stateOf(*store, {"d1", "d2", "d3", "d4"});
  open();
  EXPECT_EQ(stateOf(*store, {"d1", "d2", "d3", "d4"}), state);
}

TEST_F(HubStoreTest, DeletingTheLastWidgetLeavesNothingActive) {
  auto only = *store->publish("A", "a");
  EXPECT_TRUE(store->setActive(only, "d1"));
  events.clear();
  auto version = store->active().version;
  EXPECT_TRUE(store->delete_(only));
  // No widget is left to move to, so the only event is the delete, yet the version still rises by
  // one.
  EXPECT_THAT(events, ElementsAre("delete " + only));
  EXPECT_FALSE(store->active().id);
  EXPECT_FALSE(store->active("d1").id);
  EXPECT_EQ(store->active().version, version + 1);
}

TEST_F(HubStoreTest, DeletingAHiddenOrUnknownWidgetStillWritesAndAnnounces) {
  store->publish("A", "a");
  auto hidden = *store->publish("B", "b");
  events.clear();
  auto version = store->active().version;
  const auto written = read("widgets.journal").size();
  // B was never active, since publishing A made A active, so the delete moves no device and leaves
  // the version alone. It still appends to the journal and is announced.
  EXPECT_TRUE(store->delete_(hidden));
  EXPECT_THAT(events, ElementsAre("delete " + hidden));
  EXPECT_EQ(store->active().version, version);
  EXPECT_GT(read("widgets.journal").size(), written);
  EXPECT_TRUE(std::filesystem::exists(file("data.json")));
  // Deleting an id that was never in the catalogue succeeds and is announced too.
  EXPECT_TRUE(store->delete_("unknown"));
  EXPECT_EQ(events.back(), "delete unknown");
}

// The records go only once the catalogue no longer holds the widget: a
// delete that cannot be saved keeps them. They go after the store's lock is
// released, so that a reader of the catalogue never waits for them.
TEST_F(HubStoreTest, DeleteWritesDataAndCatalogueBeforeTheRecordsGo) {
  auto a = *store->publish("A", "a");
  store->publish("B", "b");
  EXPECT_TRUE(store->setActive(a, "d1"));
  EXPECT_TRUE(store->setData(a, JSONValue("x"), 1));
  std::vector<std::string> seen;
  // Whether the last change on disk still shows the widget.
  auto shown = [&] {
    auto journal = read("widgets.journal");
    journal.pop_back();
    const auto last = journal.substr(journal.rfind('\n') + 1);
    return std::to_string(last.find("\"activeWidgetId\":\"" + a) != std::string::npos);
  };
  std::future<bool> reader;  // outlives the hook: a reader that waits is not waited for in it
  // The hook starts a reader on another thread and waits up to 20 seconds. If the store were still
  // locked, the reader would block, and "waited" would be recorded instead of its answer.
  store->setOnDelete([&](const std::string& id) {
    // Another thread reads the catalogue meanwhile.
    reader = std::async(std::launch::async, [&, id] { return store->contains(id); });
    const bool answered = reader.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    seen.push_back("delete data " + read("data.json") + " active " + shown() + " read " +
                   (answered ? std::to_string(reader.get()) : "waited"));
  });
  store->setOnChange(
      [&](const ControlMessage&, const std::optional<std::string>&) { seen.push_back("change active " + shown()); });
  EXPECT_TRUE(store->delete_(a));
  // The change hook already sees a journal without a. The delete hook sees data.json emptied, that
  // journal, and a reader that answered that a is gone.
  EXPECT_THAT(seen, ElementsAre("change active 0", "delete data {} active 0 read 0"));
}

TEST_F(HubStoreTest, DataForAnyIdIsStoredAndAnnounced) {
  // Data for an id that no widget holds is accepted and announced as "data <id> <json>".
  ASSERT_TRUE(store->setData("not-a-widget", JSONValue(JSONValue::Object{{"t", 21.5}}), 1234.5));
  auto envelope = *store->data("not-a-widget");
  EXPECT_EQ(envelope.widgetId, "not-a-widget");
  EXPECT_EQ(envelope.ts, 1234.5);
  EXPECT_THAT(events, ElementsAre("data not-a-widget {\"t\":21.5}"));
  // Only data.json is written; the catalogue journal does not appear for a data push.
  EXPECT_FALSE(std::filesystem::exists(file("widgets.journal")));
  store->publish("A", "a");  // data.json is only read beside a catalogue
  open();
  EXPECT_EQ(store->data("not-a-widget"), envelope);
  EXPECT_FALSE(store->data("other"));
  EXPECT_FALSE(store->html("other"));
  EXPECT_FALSE(store->iconPNG("other"));
}

// One number that JSON cannot carry would make data.json unwritable for
// every widget: it is refused before anything changes.
TEST_F(HubStoreTest, NonFiniteDataIsRefusedAndLaterDataStillSaves) {
  const double inf = std::numeric_limits<double>::infinity();
  const JSONValue refused[] = {JSONValue(inf), JSONValue(-inf), JSONValue(std::nan("")),
                               JSONValue(JSONValue::Array{1, JSONValue::Object{{"deep", 1e308 * 10}}})};
  ASSERT_TRUE(store->setData("w", JSONValue(1), 1));
  events.clear();
  for (const auto& value : refused) EXPECT_EQ(store->setData("w", value, 2).failure(), StoreFailure::notFinite);
  // A non-finite timestamp is refused in the same way as a non-finite value.
  EXPECT_EQ(store->setData("w", JSONValue(2), inf).failure(), StoreFailure::notFinite);  // the time too
  EXPECT_THAT(events, ::testing::IsEmpty());
  EXPECT_EQ(store->data("w")->data, JSONValue(1));
  ASSERT_TRUE(store->setData("other", JSONValue(3), 3));
  // Members come out in key order, other before w, and w still holds 1, the value from before the
  // refused pushes.
  EXPECT_EQ(read("data.json"),
            R"({"other":{"widgetId":"other","data":3,"ts":3},"w":{"widgetId":"w","data":1,"ts":1}})");
}

// Pushes whose write fails are answered so and taken back, those queued
// behind the failed write too; the file and memory keep the last saved value.
TEST_F(HubStoreTest, DataThatCannotBeSavedIsTakenBack) {
  ASSERT_TRUE(store->setData("w", JSONValue(1), 1));
  {
    // While unwritable is in scope, every push below is expected to fail with notSaved.
    test::UnwritableFolder unwritable(folder.path());
    std::vector<std::future<StoreChange>> answers;
    // i runs from 2 to 5: odd values go to w (3 and 5) and even ones to v (2 and 4). Each answer
    // arrives through a promise that the callback fulfils.
    for (int i = 2; i < 6; ++i) {
      auto answer = std::make_shared<std::promise<StoreChange>>();
      answers.push_back(answer->get_future());
      store->setData(i % 2 ? "w" : "v", JSONValue(i), i, [answer](StoreChange saved) { answer->set_value(saved); });
    }
    for (auto& answer : answers) EXPECT_EQ(answer.get().failure(), StoreFailure::notSaved);
    // w keeps its saved 1, and v, which never saved, does not exist at all.
    EXPECT_EQ(store->data("w")->data, JSONValue(1));
    EXPECT_FALSE(store->data("v"));
  }
  // Once the folder can be written again, the next push saves only u beside the old w; nothing
  // from the failed pushes reaches the file.
  ASSERT_TRUE(store->setData("u", JSONValue(7), 7));
  EXPECT_EQ(read("data.json"), R"({"u":{"widgetId":"u","data":7,"ts":7},"w":{"widgetId":"w","data":1,"ts":1}})");
}

}  // namespace
}  // namespace dovel
