/*
 * Tests a widget's action table and the person's consent to it in HubStore, through the fixture's
 * store, its launch helper and its open(), after which saved state is expected to read back.
 * Consent is given for the exact table that was shown. It holds only while later setActions or
 * registerAction calls leave that table equal. Revoking, updating the HTML and setting an icon are
 * checked against it. The file also covers pendingConsent's listing in catalogue order and which
 * plain widget adoptBuiltIn turns into a built-in.
 */
#include "HubStoreFixture.hpp"

namespace dovel {
namespace {

using ::testing::ElementsAre;

// Takes the definitions by value and sorts their ids, so that ElementsAre comparisons do not
// depend on the order the store returns actions in.
std::vector<std::string> actionIds(std::vector<ActionDefinition> definitions) {
  std::vector<std::string> ids;
  for (const auto& d : definitions) ids.push_back(d.actionId);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// One row of the consent table: the actions set after consent was given, and whether consent
// should survive them.
struct ConsentCase {
  const char* name;
  std::vector<ActionDefinition> next;
  bool keepsConsent;
};

TEST_F(HubStoreTest, ConsentSurvivesOnlyUnchangedActions) {
  const auto mail = launch("open", "Mail");
  const auto music = launch("music", "Music");
  // Only dropping actions keeps consent. Adding an action or changing any field of one
  // (description, capability, confirmation) withdraws it, and so does the empty table, which
  // cannot be consented at all.
  const std::vector<ConsentCase> cases = {
      {"the same actions", {mail, music}, true},
      {"a subset, unchanged", {music}, true},
      {"one more", {mail, music, launch("web", "Browser")}, false},
      {"a changed description", {mail, launch("music", "Music", "Plays")}, false},
      {"a changed capability", {mail, launch("music", "Tunes")}, false},
      {"a changed confirmation",
       {mail,
        [&] {
          // A copy of music with only requiresConfirmation flipped, so that this field alone
          // differs.
          auto m = music;
          m.requiresConfirmation = true;
          return m;
        }()},
       false},
      {"no actions", {}, false},
  };
  // Each row publishes a fresh widget, so no consent carries over from the row before; the first
  // check shows that a new widget starts unconsented.
  for (const auto& c : cases) {
    auto id = *store->publish("W", "w");
    EXPECT_FALSE(store->isConsented(id));
    ASSERT_TRUE(store->setActions(id, {mail, music}));
    // Approving with declaredActions hands back exactly the {mail, music} table that was just set.
    ASSERT_TRUE(store->approveConsent(id, store->declaredActions(id)));
    ASSERT_TRUE(store->setActions(id, c.next));
    EXPECT_EQ(store->isConsented(id), c.keepsConsent) << c.name;
    // The table becomes c.next whether or not consent survives it, so setActions never refuses a
    // change merely because it costs consent.
    EXPECT_EQ(store->declaredActions(id).size(), c.next.size()) << c.name;
  }
}

// A consent names the actions the person was shown; the store grants it
// only while the widget's table is exactly those.
TEST_F(HubStoreTest, ConsentIsGrantedOnlyToTheActionsThatWereShown) {
  const auto mail = launch("open", "Mail");
  const auto music = launch("music", "Music");
  // Each list differs from the stored {mail, music} by one action or one field, and approveConsent
  // answers every one with StoreFailure::changed, leaving the widget unconsented.
  const std::vector<std::pair<const char*, std::vector<ActionDefinition>>> refused = {
      {"one fewer", {mail}},
      {"one more", {mail, music, launch("web", "Browser")}},
      {"another capability", {launch("open", "Terminal"), music}},
      {"another description", {launch("open", "Mail", "Opens mail"), music}},
      {"nothing", {}},
  };
  for (const auto& [name, shown] : refused) {
    auto id = *store->publish("W", "w");
    ASSERT_TRUE(store->setActions(id, {mail, music}));
    EXPECT_EQ(store->approveConsent(id, shown), StoreChange(StoreFailure::changed)) << name;
    EXPECT_FALSE(store->isConsented(id)) << name;
  }
  auto id = *store->publish("W", "w");
  ASSERT_TRUE(store->setActions(id, {mail, music}));
  // {music, mail} is accepted against a table set as {mail, music}: the comparison ignores order.
  EXPECT_TRUE(store->approveConsent(id, {music, mail})) << "in any order";
  EXPECT_TRUE(store->isConsented(id));
  open();
  EXPECT_TRUE(store->isConsented(id)) << "saved";
}

// A new widget has no actions, so approving its empty table fails. setActions with {} succeeds,
// yet approving afterwards still fails.
TEST_F(HubStoreTest, EmptyActionsCannotBeConsented) {
  auto id = *store->publish("W", "w");
  EXPECT_FALSE(store->approveConsent(id, store->declaredActions(id)));
  EXPECT_TRUE(store->setActions(id, {}));
  EXPECT_FALSE(store->approveConsent(id, store->declaredActions(id)));
  EXPECT_FALSE(store->isConsented(id));
  // For the unknown id "nope", setActions, registerAction and action all give a false result.
  EXPECT_FALSE(store->setActions("nope", {launch("a", "b")}));
  EXPECT_FALSE(store->registerAction("nope", launch("a", "b")));
  EXPECT_FALSE(store->action("nope", "a"));
}

// update and setIcon leave consent in place, while revokeConsent drops it; after open() it is
// still dropped, and the action itself remains.
TEST_F(HubStoreTest, RevokeWithdrawsAndUpdateKeepsConsent) {
  auto id = *store->publish("W", "w");
  EXPECT_TRUE(store->setActions(id, {launch("open", "Mail")}));
  EXPECT_TRUE(store->approveConsent(id, store->declaredActions(id)));
  EXPECT_TRUE(store->update(id, "w2"));
  EXPECT_TRUE(store->setIcon(id, {WidgetIcon::Kind::emoji, "x"}));
  EXPECT_TRUE(store->isConsented(id));
  EXPECT_TRUE(store->revokeConsent(id));
  EXPECT_FALSE(store->isConsented(id));
  open();
  EXPECT_FALSE(store->isConsented(id));
  EXPECT_EQ(store->action(id, "open"), launch("open", "Mail"));
}

// The widget is at version 2 when actions are registered, so the table belongs to that version:
// reverting to version 1 shows none, and reverting back to 2 restores Calendar.
TEST_F(HubStoreTest, RegisterActionReplacesByIdAndUpdatesTheCurrentVersion) {
  auto id = *store->publish("W", "w");
  EXPECT_TRUE(store->update(id, "w2"));
  EXPECT_TRUE(store->registerAction(id, launch("open", "Mail")));
  EXPECT_TRUE(store->approveConsent(id, store->declaredActions(id)));
  // Registering an identical action keeps consent. Registering a different action under the same
  // id replaces the old one and withdraws consent.
  EXPECT_TRUE(store->registerAction(id, launch("open", "Mail")));
  EXPECT_TRUE(store->isConsented(id));
  EXPECT_TRUE(store->registerAction(id, launch("open", "Calendar")));
  EXPECT_FALSE(store->isConsented(id));
  EXPECT_EQ(store->action(id, "open"), launch("open", "Calendar"));
  EXPECT_EQ(store->declaredActions(id).size(), 1u);
  // registerAction adds no version; the two versions come from publish and update.
  EXPECT_EQ(store->versions(id).size(), 2u);
  EXPECT_TRUE(store->revert(id, 1));
  EXPECT_TRUE(store->declaredActions(id).empty());
  EXPECT_TRUE(store->revert(id, 2));
  EXPECT_EQ(store->action(id, "open"), launch("open", "Calendar"));
}

TEST_F(HubStoreTest, DuplicateActionIdsLetTheLaterWin) {
  auto id = *store->publish("W", "w");
  // Two actions share the id "open": one survives, the later Calendar.
  EXPECT_TRUE(store->setActions(id, {launch("open", "Mail"), launch("open", "Calendar")}));
  EXPECT_THAT(actionIds(store->declaredActions(id)), ElementsAre("open"));
  EXPECT_EQ(store->action(id, "open"), launch("open", "Calendar"));
}

// c is consented and d has no actions, so only a and b are pending. setOrder({b, a}) lists b
// first.
TEST_F(HubStoreTest, PendingConsentInCatalogueOrder) {
  auto a = *store->publish("A", "a");
  auto b = *store->publish("B", "b");
  auto c = *store->publish("C", "c");
  auto d = *store->publish("D", "d");
  EXPECT_TRUE(store->setActions(a, {launch("x", "X")}));
  EXPECT_TRUE(store->setActions(b, {launch("y", "Y"), launch("z", "Z")}));
  EXPECT_TRUE(store->setActions(c, {launch("x", "X")}));
  EXPECT_TRUE(store->approveConsent(c, store->declaredActions(c)));
  EXPECT_TRUE(store->setOrder({b, a}));
  auto pending = store->pendingConsent();
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0].widgetId, b);
  EXPECT_EQ(pending[0].name, "B");
  // Each pending entry carries the widget's name and its whole table, here y and z.
  EXPECT_THAT(actionIds(pending[0].actions), ElementsAre("y", "z"));
  EXPECT_EQ(pending[1].widgetId, a);
  (void)d;
}

// Two widgets are named "Clock", and setOrder puts second ahead of first. Adoption picks second,
// so "first" means catalogue order, not publication order.
TEST_F(HubStoreTest, AdoptBuiltInTakesTheFirstPlainWidgetOfThatName) {
  auto first = *store->publish("Clock", "c1");
  auto second = *store->publish("Clock", "c2");
  auto slugged = *store->publish("CPU", "cpu", {.builtInSlug = "cpu-old", .builtInVersion = 1});
  EXPECT_TRUE(store->setOrder({second, first}));
  // CPU already has a slug, so it is no longer a plain widget. The lowercase "clock" does not
  // match "Clock", because names are compared exactly.
  EXPECT_FALSE(store->adoptBuiltIn("CPU", "cpu", 2));      // already a built-in
  EXPECT_FALSE(store->adoptBuiltIn("clock", "clock", 2));  // names match exactly
  ASSERT_TRUE(store->adoptBuiltIn("Clock", "clock", 2));
  auto widgets = store->list().widgets;
  EXPECT_EQ(widgets[0].id, second);
  EXPECT_EQ(widgets[0].builtInSlug, "clock");
  EXPECT_EQ(widgets[0].builtInVersion, 2);
  EXPECT_EQ(widgets[0].source, WidgetSource::builtin);
  // After adoption the widget is a builtin source with no templateHash; first stays plain.
  EXPECT_FALSE(widgets[0].templateHash);
  EXPECT_FALSE(widgets[1].builtInSlug);
  // The slug is taken now, even though another widget has the name.
  EXPECT_FALSE(store->adoptBuiltIn("Clock", "clock", 3));
  // Adoption changes the manifest without adding a version.
  EXPECT_EQ(store->versions(second).size(), 1u);
  (void)slugged;
  open();
  // The slug is still there after open(), and second still heads the list.
  EXPECT_EQ(store->list().widgets[0].builtInSlug, "clock");
}

}  // namespace
}  // namespace dovel
