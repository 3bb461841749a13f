#include <functional>
#include <future>

#include "DovelKit/JSON/RecordCoding.hpp"
#include "HubStoreFixture.hpp"
#include "support/UnwritableFolder.hpp"

namespace dovel {
namespace {

using ::testing::ElementsAre;

std::vector<std::string> idsOf(const ListWidgetsResult& result) {
  std::vector<std::string> ids;
  for (const auto& manifest : result.widgets) ids.push_back(manifest.id);
  return ids;
}

StoreChange outcome(const Expected<std::string, StoreFailure>& published) {
  return published ? StoreChange{} : StoreChange{published.error()};
}

// The first failure of several steps, or done.
StoreChange both(StoreChange first, const std::function<StoreChange()>& second) { return first ? second() : first; }

struct Change {
  const char* name;
  std::function<StoreChange(HubStore&)> apply;
};

// Every kind of change, each applied to the store that setUp makes.
std::vector<Change> everyKindOfChange() {
  return {
      {"publish",
       [](HubStore& s) {
         return outcome(s.publish("New", "<n>", {.refreshMs = 10, .icon = WidgetIcon{WidgetIcon::Kind::emoji, "🐦"}}));
       }},
      {"publishIfRoom", [](HubStore& s) { return outcome(s.publishIfRoom("New", "<n>")); }},
      {"publishWithID", [](HubStore& s) { return s.publishWithID("given", "<g>", {.name = "Given"}); }},
      {"update",
       [](HubStore& s) { return s.update("w2", "<b2>", {.note = "a note", .builtInVersion = 4, .refreshMs = 99}); }},
      {"revert", [](HubStore& s) { return both(s.update("w2", "<b2>"), [&] { return s.revert("w2", 1); }); }},
      {"setIcon",
       [](HubStore& s) {
         return s.setIcon("w1", {WidgetIcon::Kind::png, "iVBORw0KGgo="});
       }},
      {"setActive", [](HubStore& s) { return s.setActive("w3"); }},
      {"setActive for a device", [](HubStore& s) { return s.setActive("w3", "d2"); }},
      {"forgetDevice", [](HubStore& s) { return s.forgetDevice("d1"); }},
      {"setOrder",
       [](HubStore& s) {
         return s.setOrder({"w3", "w1"});
       }},
      {"delete", [](HubStore& s) { return s.delete_("w1"); }},
      {"delete with data", [](HubStore& s) { return s.delete_("w3"); }},
      {"setData",
       [](HubStore& s) {
         return s.setData("w1", JSONValue(JSONValue::Array{1, "two", nullptr}), 77.25);
       }},
      {"registerAction", [](HubStore& s) { return s.registerAction("w3", launch("more", "More")); }},
      {"setActions",
       [](HubStore& s) {
         return s.setActions("w1", {launch("a", "A"), launch("b", "B", "bee")});
       }},
      {"approveConsent",
       [](HubStore& s) {
         return both(s.setActions("w1", {launch("a", "A")}),
                     [&] { return s.approveConsent("w1", s.declaredActions("w1")); });
       }},
      {"revokeConsent", [](HubStore& s) { return s.revokeConsent("w3"); }},
      {"adoptBuiltIn", [](HubStore& s) { return s.adoptBuiltIn("Beta", "beta", 7); }},
  };
}

// Three widgets w1..w3, w1 active, w2 on device d1, w3 with a consented
// action and data.
void setUp(HubStore& store) {
  ASSERT_TRUE(store.publish("Alpha", "<a>"));
  ASSERT_TRUE(store.publish("Beta", "<b>"));
  ASSERT_TRUE(store.publish("Gamma", "<c>"));
  ASSERT_TRUE(store.setActive("w2", "d1"));
  ASSERT_TRUE(store.setActions("w3", {launch("open", "Mail")}));
  ASSERT_TRUE(store.approveConsent("w3", store.declaredActions("w3")));
  ASSERT_TRUE(store.setData("w3", JSONValue("x"), 5));
}

TEST_F(HubStoreTest, EveryKindOfChangeSurvivesAReload) {
  for (const auto& change : everyKindOfChange()) {
    test::TemporaryFolder place;
    nextId = 0;
    HubStore before(place.path(), environment());
    setUp(before);
    EXPECT_TRUE(change.apply(before)) << change.name;
    EXPECT_TRUE(before.ensureActive("d2")) << change.name;
    HubStore after(place.path(), environment());
    EXPECT_EQ(stateOf(after), stateOf(before)) << change.name;
  }
}

// A change that cannot be written is reported, calls no hook and leaves the
// store as its files have it, in memory and after a restart.
TEST_F(HubStoreTest, EveryKindOfChangeThatCannotBeSavedChangesNothing) {
  for (const auto& change : everyKindOfChange()) {
    test::TemporaryFolder place;
    nextId = 0;
    HubStore store(place.path(), environment());
    std::vector<std::string> hooks;
    store.setOnChange([&](const ControlMessage&, const std::optional<std::string>&) { hooks.push_back("change"); });
    store.setOnDelete([&](const std::string& id) { hooks.push_back("delete " + id); });
    setUp(store);
    hooks.clear();
    const auto saved = stateOf(store);
    {
      test::UnwritableFolder unwritable(place.path());
      EXPECT_EQ(change.apply(store).failure(), StoreFailure::notSaved) << change.name;
      EXPECT_EQ(store.ensureActive("d2"), "w1") << change.name;  // shown, though not recorded
      EXPECT_EQ(stateOf(store), saved) << change.name;
      EXPECT_THAT(hooks, ::testing::IsEmpty()) << change.name;
    }
    HubStore restarted(place.path(), environment());
    EXPECT_EQ(stateOf(restarted), saved) << change.name;
    // Nothing unsaved lingers to be written with the next change.
    ASSERT_TRUE(store.setActive("w1", "d3"));
    HubStore again(place.path(), environment());
    EXPECT_EQ(stateOf(again, {"d1", "d2", "d3"}), stateOf(store, {"d1", "d2", "d3"})) << change.name;
  }
}

TEST_F(HubStoreTest, NoFolderMeansMemoryOnly) {
  HubStore memory(std::nullopt, environment());
  auto id = *memory.publish("A", "a");
  ASSERT_TRUE(memory.setData(id, JSONValue(1), 1));
  EXPECT_EQ(memory.count(), 1u);
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST_F(HubStoreTest, CorruptCatalogueIsKeptAsideAndTheStoreStartsEmpty) {
  write("widgets.json", "{\"activeVersion\": 3, \"widgets\": {\"manifest\": {\"id\": \"a\"}}}");
  write("data.json", "{\"a\":{\"widgetId\":\"a\",\"data\":1,\"ts\":1}}");
  now = 1700000000.75;
  open();
  EXPECT_EQ(store->count(), 0u);
  EXPECT_EQ(store->data("a")->data, JSONValue(1));  // data.json stands apart and stays
  EXPECT_EQ(store->active().version, 0);
  EXPECT_FALSE(std::filesystem::exists(file("widgets.json")));
  EXPECT_EQ(read("widgets.json.corrupt-1700000000"),
            "{\"activeVersion\": 3, \"widgets\": {\"manifest\": {\"id\": \"a\"}}}");
  EXPECT_FALSE(std::filesystem::exists(file("data.json.corrupt-1700000000")));
  // The next write starts a new file and leaves the old one alone.
  store->publish("A", "a");
  open();
  EXPECT_EQ(store->count(), 1u);
  EXPECT_TRUE(std::filesystem::exists(file("widgets.json.corrupt-1700000000")));
}

TEST_F(HubStoreTest, AFileWhoseFrameDoesNotDecodeIsUnreadableAsAWhole) {
  for (std::string text : {
           std::string("not json"),
           std::string(R"({"widgets":[]})"),
           std::string(R"({"activeVersion":1})"),
           std::string(R"({"activeVersion":1,"widgets":{}})"),
           std::string(R"({"activeVersion":1,"widgets":[],"order":"a"})"),
       }) {
    write("widgets.json", text);
    open();
    EXPECT_EQ(store->count(), 0u) << text;
    EXPECT_FALSE(std::filesystem::exists(file("widgets.json"))) << text;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) std::filesystem::remove(entry);
  }
}

// One entry that cannot be read (a widget, an action, a data envelope) costs
// that entry alone; the whole text is kept aside, since the next write
// leaves the entry out.
TEST_F(HubStoreTest, AnUndecodableEntryCostsThatEntryAlone) {
  auto widget = [](const std::string& id, const std::string& extra) {
    return R"({"manifest":{"id":")" + id + R"(","name":"N","refreshMs":1,"htmlHash":"h","version":1)" + extra;
  };
  const std::string action =
      R"({"actionId":"go","capability":{"type":"launch-app","app":"x"},"requiresConfirmation":false})";
  const std::string catalogue = R"({"activeVersion":1,"widgets":[)" + widget("good", R"(},"html":"x"})") + "," +
                                widget("badIcon", R"(},"html":"x","iconPNG":"a b"})") + "," +
                                widget("badSource", R"(,"source":"app"},"html":"x"})") + "," +
                                widget("badVersion", R"(},"html":"x","versions":[{"version":1,"html":"x"}]})") +
                                R"(],"actions":{"good":{"go":)" + action +
                                R"(,"broken":{"actionId":"broken"}},"gone":7},"consented":["good"]})";
  const std::string data = R"({"good":{"widgetId":"good","data":1,"ts":2},"bad":{"widgetId":"bad"}})";
  write("widgets.json", catalogue);
  write("data.json", data);
  open();
  EXPECT_EQ(store->count(), 1u);
  EXPECT_EQ(store->html("good"), "x");
  ASSERT_EQ(store->declaredActions("good").size(), 1u);
  EXPECT_TRUE(store->isConsented("good"));
  EXPECT_EQ(store->data("good")->data, JSONValue(1));
  EXPECT_FALSE(store->data("bad"));
  EXPECT_EQ(read("widgets.json"), catalogue);  // left in place until the next write
  EXPECT_EQ(read("widgets.json.corrupt-1000"), catalogue);
  EXPECT_EQ(read("data.json.corrupt-1000"), data);
  EXPECT_TRUE(store->setData("good", JSONValue(2), 3));
  EXPECT_TRUE(store->setOrder({"good"}));
  EXPECT_EQ(read("widgets.json.corrupt-1000"), catalogue);
  EXPECT_EQ(read("data.json.corrupt-1000"), data);
}

// The data file wraps a pushed value two levels deeper than it came: a value
// as deep as callers may send must still read back after a restart.
TEST_F(HubStoreTest, PushedValuesAsDeepAsCallersMaySendReadBack) {
  const std::string deep = std::string(kMaxValueNesting, '[') + std::string(kMaxValueNesting, ']');
  auto value = JSONValue::fromData(deep);
  ASSERT_TRUE(value);
  auto id = *store->publish("A", "a");
  EXPECT_TRUE(store->setData(id, *value, 5));
  EXPECT_TRUE(store->setData("other", JSONValue(1), 6));
  open();
  ASSERT_TRUE(store->data(id));
  EXPECT_EQ(*store->data(id)->data.encoded(), deep);
  EXPECT_EQ(store->data("other")->data, JSONValue(1));
  EXPECT_FALSE(std::filesystem::exists(file("data.json.corrupt-1000")));
}

// Pushed data reads back after a restart as it was pushed: numbers a double
// would change and members out of alphabetical order.
TEST_F(HubStoreTest, PushedDataKeepsItsNumbersAcrossARestart) {
  const std::string text = R"({"messageId":1234567890123456789,"z":1.10,"a":[1e-7]})";
  auto id = *store->publish("A", "a");
  EXPECT_TRUE(store->setData(id, *JSONValue::fromData(text), 5));
  EXPECT_TRUE(store->setData("other", JSONValue(1), 6));
  open();
  ASSERT_TRUE(store->data(id));
  EXPECT_EQ(*store->data(id)->data.encoded(), text);
  EXPECT_EQ(store->data("other")->data, JSONValue(1));
}

TEST_F(HubStoreTest, CorruptDataFileIsKeptAsideAndTheOlderDataMemberServes) {
  write("widgets.json", R"({"activeVersion":0,"widgets":[],"data":{"a":{"widgetId":"a","data":"old","ts":2}}})");
  write("data.json", "{broken");
  open();
  EXPECT_EQ(store->data("a")->data, JSONValue("old"));
  EXPECT_TRUE(std::filesystem::exists(file("data.json.corrupt-1000")));
}

// Pushed data held in widgets.json's "data" member (the older layout, with
// no data.json) reads back as it was pushed too.
TEST_F(HubStoreTest, TheOlderDataMemberKeepsItsNumbers) {
  const std::string text = R"({"messageId":1234567890123456789,"z":1.10,"a":[1e-7,-0,1E+2]})";
  write("widgets.json",
        R"({"activeVersion":0,"widgets":[],"data":{"a":{"widgetId":"a","data":)" + text + R"(,"ts":2}}})");
  open();
  ASSERT_TRUE(store->data("a"));
  EXPECT_EQ(*store->data("a")->data.encoded(), text);
}

// A feed may push data for an id before any widget holds it: the data
// survives a restart of a hub that never held a widget (no widgets.json),
// and of one whose widgets are gone.
TEST_F(HubStoreTest, DataPushedForAnIdNoWidgetHoldsSurvivesARestart) {
  const std::string feed = R"({"temperature":21.50})";
  ASSERT_TRUE(store->setData("feed", *JSONValue::fromData(feed), 5));
  open();
  ASSERT_FALSE(std::filesystem::exists(file("widgets.json")));
  ASSERT_TRUE(store->data("feed"));
  EXPECT_EQ(*store->data("feed")->data.encoded(), feed);
  EXPECT_EQ(store->data("feed")->ts, 5);

  ASSERT_TRUE(store->publish("Alpha", "<a>"));
  ASSERT_TRUE(store->delete_("w1"));
  open();
  EXPECT_EQ(store->count(), 0u);
  ASSERT_TRUE(store->data("feed"));
  EXPECT_EQ(*store->data("feed")->data.encoded(), feed);
  EXPECT_FALSE(std::filesystem::exists(file("data.json.corrupt-1000")));
}

// An older hub wrote ids that were not UTF-8 with U+FFFD in their place,
// so that two ids, or one and a well-formed one, became one key given
// twice. Such a data.json reads back whole: of a key given twice the last
// entry is kept, as a JSON reader keeps the last member, and the file is
// not taken for a corrupt one; the next push writes each key once.
TEST_F(HubStoreTest, AnOlderDataFileWithAKeyGivenTwiceReadsBackItsLastEntry) {
  const std::string replaced = "x\xEF\xBF\xBD";
  const auto entry = [](const std::string& id, int value) {
    return "\"" + id + R"(":{"widgetId":")" + id + R"(","data":)" + std::to_string(value) + R"(,"ts":)" +
           std::to_string(value) + "}";
  };
  write("data.json", "{" + entry(replaced, 1) + "," + entry("caf\xEF\xBF\xBD", 2) + "," + entry(replaced, 3) + "}");
  open();
  ASSERT_TRUE(store->data(replaced));
  EXPECT_EQ(store->data(replaced)->data, JSONValue(3));
  EXPECT_EQ(store->data(replaced)->ts, 3);
  ASSERT_TRUE(store->data("caf\xEF\xBF\xBD"));
  EXPECT_EQ(store->data("caf\xEF\xBF\xBD")->data, JSONValue(2));
  for (const auto& kept : std::filesystem::directory_iterator(folder.path())) {
    EXPECT_EQ(kept.path().filename().string().find("corrupt"), std::string::npos) << kept.path();
  }

  ASSERT_TRUE(store->setData("feed", JSONValue(4), 4));
  EXPECT_EQ(read("data.json"),
            "{" + entry("caf\xEF\xBF\xBD", 2) + "," + entry("feed", 4) + "," + entry(replaced, 3) + "}");
}

// Only a data.json that cannot be read goes aside, and the log says so.
TEST_F(HubStoreTest, AnUnreadableDataFileWithoutCatalogueGoesAsideAndIsLogged) {
  write("data.json", "{broken");
  ::testing::internal::CaptureStderr();
  open();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("data.json not read"), std::string::npos) << log;
  EXPECT_NE(log.find("kept as data.json.corrupt-1000"), std::string::npos) << log;
  EXPECT_EQ(read("data.json.corrupt-1000"), "{broken");
  EXPECT_TRUE(store->setData("b", JSONValue(2), 5));
  EXPECT_EQ(read("data.json.corrupt-1000"), "{broken");
}

// Names kept from before the name rules that now read as one, or as another
// widget's id, make a lookup by name ambiguous: the hub says which, once, as
// it starts, and what the person can do about it.
TEST_F(HubStoreTest, NamesThatReadAsOneAreLoggedAtStart) {
  ASSERT_TRUE(store->publish("Notes", "<a>"));
  ASSERT_TRUE(store->publish("Clock", "<b>"));
  ASSERT_TRUE(store->publish("NOTES\u200b", "<c>"));
  ASSERT_TRUE(store->publish("Tab\tbed", "<d>"));
  ASSERT_TRUE(store->publish("W2 ", "<e>"));
  ::testing::internal::CaptureStderr();
  open();
  const std::string log = ::testing::internal::GetCapturedStderr();
  for (const std::string line : {
           "[com.doveldisplay/sse] error: widgets w1 (\"Notes\") and w3 (\"NOTES\\\\u200b\") have names that read as "
           "one: tools must name them by id; delete one (to keep it, publish it again under another name first)\n",
           "[com.doveldisplay/sse] error: widget w5 (\"W2 \") has a name that reads as widget w2's id: tools refuse "
           "that text as naming both; delete one (to keep it, publish it again under another name first)\n",
       }) {
    EXPECT_NE(log.find(line), std::string::npos) << log;
  }
  EXPECT_EQ(log.find("read as one"), log.rfind("read as one")) << log;
  EXPECT_EQ(log.find("'s id"), log.rfind("'s id")) << log;
}

// widgets.json as earlier revisions wrote it: no publication times, order,
// histories, current versions or data.json; pushed data inside the catalogue.
constexpr std::string_view kOlderCatalogue = R"({
  "activeWidgetId": "gone",
  "activeByDevice": {"d1": "b", "d2": "gone"},
  "activeVersion": 12,
  "widgets": [
    {"manifest": {"id": "a", "name": "A", "refreshMs": 1000, "htmlHash": "ha", "version": 3}, "html": "<a>"},
    {"manifest": {"id": "b", "name": "B", "refreshMs": 1000, "htmlHash": "hb", "version": 1,
                  "builtInSlug": "clock", "builtInVersion": 2},
     "html": "<b>", "versions": [], "iconPNG": "iVBORw0KGgo="},
    {"manifest": {"id": "c", "name": "C", "refreshMs": 1000, "htmlHash": "hc", "version": 2}, "html": "<c>",
     "versions": [{"version": 1, "html": "<c1>", "htmlHash": "hc1", "updatedAt": 5},
                  {"version": 2, "html": "<c>", "htmlHash": "hc", "updatedAt": 6}]}
  ],
  "data": {"a": {"widgetId": "a", "data": {"t": 1}, "ts": 9}},
  "actions": {"a": {"go": {"actionId": "go", "capability": {"type": "launch-app", "app": "Mail"},
                           "requiresConfirmation": false}},
              "b": {}},
  "current": {"c": 1, "zz": 4},
  "consented": ["a", "b", "zz"]
})";

TEST_F(HubStoreTest, OlderCatalogueMigrates) {
  write("widgets.json", kOlderCatalogue);
  open();
  auto listing = store->list();
  EXPECT_THAT(idsOf(listing), ElementsAre("c", "b", "a"));  // older publications first
  EXPECT_EQ(listing.widgets[0].publishedAt, 998);
  EXPECT_EQ(listing.widgets[1].publishedAt, 999);
  EXPECT_EQ(listing.widgets[2].publishedAt, 1000);
  EXPECT_EQ(listing.widgets[1].source, WidgetSource::builtin);
  EXPECT_FALSE(listing.widgets[2].source);
  EXPECT_EQ(listing.activeWidgetId, "gone");  // loaded unchanged
  EXPECT_EQ(store->active("d1").id, "b");
  EXPECT_EQ(store->active("d2").id, "gone");  // d2's entry was dropped; the global one shows
  EXPECT_EQ(store->active().version, 12);
  EXPECT_EQ(store->iconPNG("b"), bytesFromBase64("iVBORw0KGgo="));

  auto a = store->versions("a");
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].version, 3);
  EXPECT_EQ(a[0].updatedAt, 1000);
  EXPECT_EQ(a[0].htmlHash, "ha");
  EXPECT_TRUE(a[0].isCurrent);
  EXPECT_EQ(store->versions("b").size(), 1u);
  auto c = store->versions("c");
  ASSERT_EQ(c.size(), 2u);
  EXPECT_TRUE(c[1].isCurrent);  // "current" said 1

  EXPECT_TRUE(store->isConsented("a"));
  EXPECT_FALSE(store->isConsented("b"));  // an empty table cannot be consented
  EXPECT_EQ(store->data("a")->data, JSONValue(JSONValue::Object{{"t", 1}}));

  // A migrated version has no action table: reverting to it restores only the HTML.
  ASSERT_TRUE(store->update("a", "<a4>"));
  ASSERT_TRUE(store->revert("a", 3));
  EXPECT_EQ(store->html("a"), "<a>");
  EXPECT_TRUE(store->isConsented("a"));
  EXPECT_EQ(store->declaredActions("a").size(), 1u);

  // The migrated values reach the files with the next writes; "data" moves
  // to data.json.
  EXPECT_EQ(read("widgets.json").find("\"data\""), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(file("data.json")));
  EXPECT_TRUE(store->setData("c", JSONValue(2), 10));
  EXPECT_NE(read("data.json").find("\"a\""), std::string::npos);
  auto state = stateOf(*store);
  open();
  EXPECT_EQ(stateOf(*store), state);
}

TEST_F(HubStoreTest, OrderNamingMissingWidgetsKeepsTheRestByAge) {
  write("widgets.json", R"({"activeVersion":0,"order":["x","b","b"],"widgets":[
    {"manifest":{"id":"a","name":"A","refreshMs":1,"htmlHash":"h","version":1,"publishedAt":30},"html":""},
    {"manifest":{"id":"b","name":"B","refreshMs":1,"htmlHash":"h","version":1,"publishedAt":20},"html":""},
    {"manifest":{"id":"c","name":"C","refreshMs":1,"htmlHash":"h","version":1,"publishedAt":10},"html":""},
    {"manifest":{"id":"a","name":"A2","refreshMs":1,"htmlHash":"h","version":1,"publishedAt":30},"html":"2"}]})");
  open();
  EXPECT_THAT(idsOf(store->list()), ElementsAre("b", "c", "a"));
  EXPECT_EQ(store->list().widgets[2].name, "A2");  // a later entry of the same id wins
  EXPECT_EQ(store->html("a"), "2");
}

TEST_F(HubStoreTest, DataIsAnnouncedAtOnceAndAnsweredOnceOnDisk) {
  std::promise<std::string> saved;
  store->setData("feed", JSONValue(7), 3, [&](StoreChange change) {
    EXPECT_TRUE(change);
    saved.set_value(read("data.json"));
  });
  EXPECT_EQ(events.back(), "data feed 7");
  EXPECT_NE(saved.get_future().get().find("\"feed\""), std::string::npos);
  // Deleting waits for data.json too.
  EXPECT_TRUE(store->delete_("feed"));
  EXPECT_EQ(read("data.json").find("\"feed\""), std::string::npos);
}

}  // namespace
}  // namespace dovel
