/*
 * Tests HubStore's publishing side: publishing and its variants, updates, version history and
 * revert, icons, and the notices sent to devices. Most tests use the fixture's store with its
 * clock at 1000 and ids w1, w2, ..., and reopen it with open() to check that results come back
 * from disk. The first test builds HubStore with only a folder to see the default id source.
 * events holds each hook call as one line, so notices can be compared as lists.
 */
#include <regex>

#include "HubStoreFixture.hpp"

namespace dovel {
namespace {

using ::testing::ElementsAre;

const std::string kPNGBase64 = "iVBORw0KGgo=";  // the PNG signature's bytes

// Lists version numbers in the order versions() returns them, which the tests expect newest first.
std::vector<std::int64_t> numbers(const std::vector<WidgetVersion>& versions) {
  std::vector<std::int64_t> result;
  for (const auto& v : versions) result.push_back(v.version);
  return result;
}

// Keeps only versions flagged current; tests expect exactly one.
std::vector<std::int64_t> currentOnes(const std::vector<WidgetVersion>& versions) {
  std::vector<std::int64_t> result;
  for (const auto& v : versions) {
    if (v.isCurrent) result.push_back(v.version);
  }
  return result;
}

// The first publication becomes the global widget with one notice to all; std::get would throw if
// any other message kind arrived.
TEST_F(HubStoreTest, FirstPublicationBecomesActiveAndLaterOnesDoNot) {
  HubStore fresh(folder.path());  // the real id source
  std::vector<std::string> changes;
  fresh.setOnChange([&](const ControlMessage& m, const std::optional<std::string>& device) {
    changes.push_back(std::get<control::SetActiveWidget>(m).id + (device ? " one" : " all"));
  });
  auto first = *fresh.publish("Clock", "<p>clock</p>");
  // With the default environment, ids match the UUID version 4 text form.
  EXPECT_TRUE(std::regex_match(first, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}")));
  EXPECT_EQ(fresh.active().id, first);
  EXPECT_EQ(fresh.active().version, 1);
  EXPECT_THAT(changes, ElementsAre(first + " all"));
  auto second = *fresh.publish("CPU", "<p>cpu</p>");
  EXPECT_EQ(changes.size(), 1u);
  EXPECT_EQ(fresh.active().id, first);
  // A second store opened over the same folder while fresh is still open must read the same state
  // from disk.
  HubStore reloaded(folder.path());
  EXPECT_EQ(reloaded.list().widgets.size(), 2u);
  EXPECT_EQ(stateOf(reloaded), stateOf(fresh));
}

// Defaults when options are absent: refreshMs 1500, version 1, publishedAt from the clock (1000),
// no source; a built-in slug sets source builtin and templateHash to the HTML's hash, and an
// explicit refreshMs of 0 is kept.
TEST_F(HubStoreTest, PublicationFillsTheManifest) {
  store->publish("A", "<a>");
  store->publish("B", "<b>", {.refreshMs = 0, .builtInSlug = "clock", .builtInVersion = 3});
  store->publish("C", "<c>", {.refreshMs = 250, .source = WidgetSource::cli});
  auto widgets = store->list().widgets;
  ASSERT_EQ(widgets.size(), 3u);
  EXPECT_EQ(widgets[0].refreshMs, 1500);
  EXPECT_EQ(widgets[0].htmlHash, sha256Hex("<a>"));
  EXPECT_EQ(widgets[0].version, 1);
  EXPECT_EQ(widgets[0].publishedAt, 1000);
  EXPECT_FALSE(widgets[0].source);
  EXPECT_FALSE(widgets[0].templateHash);
  EXPECT_EQ(widgets[1].refreshMs, 0);
  EXPECT_EQ(widgets[1].source, WidgetSource::builtin);
  EXPECT_EQ(widgets[1].templateHash, widgets[1].htmlHash);
  EXPECT_EQ(widgets[1].builtInVersion, 3);
  EXPECT_EQ(widgets[2].source, WidgetSource::cli);
  EXPECT_EQ(widgets[2].refreshMs, 250);
}

// Eight publications plus publishIfRoom make nine; the tenth is refused without writing any
// journal bytes.
TEST_F(HubStoreTest, PublishIfRoomStopsAtNine) {
  for (int i = 0; i < 8; ++i) store->publish("W", "<w>");
  EXPECT_TRUE(store->publishIfRoom("ninth", "<w>"));
  auto before = read("widgets.journal");
  EXPECT_FALSE(store->publishIfRoom("tenth", "<w>"));
  EXPECT_EQ(store->count(), 9u);
  EXPECT_EQ(read("widgets.journal"), before);
  // Only publishIfRoom keeps the cap.
  store->publish("tenth", "<w>");
  EXPECT_EQ(store->count(), 10u);
}

// A PNG icon is kept in the manifest as the SHA-256 hex of its decoded bytes, while iconPNG
// returns the bytes, also after reopening.
TEST_F(HubStoreTest, PNGIconsAreStoredByHash) {
  auto id = *store->publish("A", "<a>", {.icon = WidgetIcon{WidgetIcon::Kind::png, kPNGBase64}});
  auto bytes = *bytesFromBase64(kPNGBase64);
  EXPECT_EQ(store->list().widgets[0].icon, (WidgetIcon{WidgetIcon::Kind::png, sha256Hex(bytes)}));
  EXPECT_EQ(store->iconPNG(id), bytes);
  open();
  EXPECT_EQ(store->iconPNG(id), bytes);

  // Unpadded, spaced or foreign text is not accepted as base64.
  for (std::string bad : {"iVBORw0KGgo", "iVBO Rw0KGgo=", "iVBORw0KGgo*"}) {
    // Bad base64 does not fail the publication; the widget is stored without an icon.
    auto other = *store->publish("B", "<b>", {.icon = WidgetIcon{WidgetIcon::Kind::png, bad}});
    EXPECT_FALSE(store->list().widgets.back().icon) << bad;
    EXPECT_FALSE(store->iconPNG(other));
  }
  EXPECT_TRUE(store->setIcon(id, {WidgetIcon::Kind::emoji, "🐦"}));
  EXPECT_FALSE(store->iconPNG(id));
  EXPECT_FALSE(store->setIcon("nope", {WidgetIcon::Kind::emoji, "🐦"}));
}

// An update without an icon keeps the PNG, but an invalid one removes it rather than keeping the
// old one.
TEST_F(HubStoreTest, UpdateWithoutIconKeepsItAndBadPNGDropsIt) {
  auto id = *store->publish("A", "<a>", {.icon = WidgetIcon{WidgetIcon::Kind::png, kPNGBase64}});
  ASSERT_TRUE(store->update(id, "<a2>"));
  EXPECT_TRUE(store->iconPNG(id));
  ASSERT_TRUE(store->update(id, "<a3>", {.icon = WidgetIcon{WidgetIcon::Kind::png, "!!"}}));
  EXPECT_FALSE(store->iconPNG(id));
  EXPECT_FALSE(store->list().widgets[0].icon);
  EXPECT_FALSE(store->update("nope", "<x>"));
}

// Versions 1 to 21 leave only the latest twenty, 21 down to 2, so reverting to 1 fails; updatedAt
// is 1000 plus 20 clock steps, 1020.
TEST_F(HubStoreTest, HistoryKeepsTheLatestTwenty) {
  auto id = *store->publish("A", "v1");
  for (int i = 2; i <= 21; ++i) {
    now += 1;
    ASSERT_TRUE(store->update(id, "v" + std::to_string(i), {.note = "note " + std::to_string(i)}));
  }
  auto versions = store->versions(id);
  ASSERT_EQ(versions.size(), 20u);
  EXPECT_EQ(versions.front().version, 21);
  EXPECT_EQ(versions.back().version, 2);
  EXPECT_EQ(versions.front().note, "note 21");
  EXPECT_EQ(versions.front().updatedAt, 1020);
  EXPECT_THAT(currentOnes(versions), ElementsAre(21));
  EXPECT_FALSE(store->revert(id, 1));
  EXPECT_TRUE(store->versions("nope").empty());
}

// Revert keeps all seven versions and marks 3 current, serving v3's HTML and hash, while the
// manifest's version stays at the latest number, 7.
TEST_F(HubStoreTest, RevertSelectsWithoutAddingAndUpdateContinuesAfterTheLatest) {
  auto id = *store->publish("A", "v1");
  for (int i = 2; i <= 7; ++i) EXPECT_TRUE(store->update(id, "v" + std::to_string(i)));
  ASSERT_TRUE(store->revert(id, 3));
  auto versions = store->versions(id);
  EXPECT_THAT(numbers(versions), ElementsAre(7, 6, 5, 4, 3, 2, 1));
  EXPECT_THAT(currentOnes(versions), ElementsAre(3));
  EXPECT_EQ(store->html(id), "v3");
  EXPECT_EQ(store->list().widgets[0].htmlHash, sha256Hex("v3"));
  EXPECT_EQ(store->list().widgets[0].version, 7);
  open();
  EXPECT_THAT(currentOnes(store->versions(id)), ElementsAre(3));

  // The same document again still makes a new version.
  ASSERT_TRUE(store->update(id, "v3"));
  versions = store->versions(id);
  // Numbering continues from the latest, 8, not from the reverted 3.
  EXPECT_THAT(numbers(versions), ElementsAre(8, 7, 6, 5, 4, 3, 2, 1));
  EXPECT_THAT(currentOnes(versions), ElementsAre(8));
  EXPECT_FALSE(store->revert(id, 9));
  EXPECT_FALSE(store->revert("nope", 1));
}

// versions()[0] is "custom", [1] t2, [2] t1; the custom version has no builtInVersion, and
// templateHash stays t2's.
TEST_F(HubStoreTest, BuiltInVersionShowsOnlyWhileTheHTMLIsTheTemplate) {
  auto id = *store->publish("Clock", "t1", {.builtInSlug = "clock", .builtInVersion = 1});
  EXPECT_TRUE(store->update(id, "t2", {.builtInVersion = 2}));
  EXPECT_TRUE(store->update(id, "custom"));
  auto versions = store->versions(id);
  ASSERT_EQ(versions.size(), 3u);
  EXPECT_FALSE(versions[0].builtInVersion);
  EXPECT_EQ(versions[1].builtInVersion, 2);
  EXPECT_EQ(versions[2].builtInVersion, 1);
  EXPECT_EQ(store->list().widgets[0].templateHash, sha256Hex("t2"));
  // Reverting brings back the built-in fields of that version.
  EXPECT_TRUE(store->revert(id, 1));
  EXPECT_EQ(store->list().widgets[0].builtInVersion, 1);
  EXPECT_EQ(store->list().widgets[0].templateHash, sha256Hex("t1"));
}

// Actions and consent belong to version 2, the current one when set, so reverting to 1 shows
// neither, and reverting to 2 brings the actions back.
TEST_F(HubStoreTest, RevertRestoresIconAndActionsOfThatVersion) {
  auto id = *store->publish("A", "v1", {.icon = WidgetIcon{WidgetIcon::Kind::png, kPNGBase64}});
  EXPECT_TRUE(store->update(id, "v2", {.icon = WidgetIcon{WidgetIcon::Kind::emoji, "x"}}));
  EXPECT_TRUE(store->setActions(id, {launch("open", "Mail")}));
  EXPECT_TRUE(store->approveConsent(id, store->declaredActions(id)));
  ASSERT_TRUE(store->revert(id, 1));
  EXPECT_TRUE(store->declaredActions(id).empty());
  EXPECT_FALSE(store->isConsented(id));
  EXPECT_EQ(store->iconPNG(id), bytesFromBase64(kPNGBase64));
  ASSERT_TRUE(store->revert(id, 2));
  EXPECT_EQ(store->declaredActions(id).size(), 1u);
  EXPECT_FALSE(store->iconPNG(id));
  EXPECT_EQ(store->list().widgets[0].icon, (WidgetIcon{WidgetIcon::Kind::emoji, "x"}));
}

// setIcon changes only the version current at the time, v2; v1 keeps having no icon.
TEST_F(HubStoreTest, SetIconChangesTheCurrentVersionOnly) {
  auto id = *store->publish("A", "v1");
  EXPECT_TRUE(store->update(id, "v2"));
  EXPECT_TRUE(store->setIcon(id, {WidgetIcon::Kind::png, kPNGBase64}));
  EXPECT_TRUE(store->revert(id, 1));
  EXPECT_FALSE(store->list().widgets[0].icon);
  EXPECT_FALSE(store->iconPNG(id));
  EXPECT_TRUE(store->revert(id, 2));
  EXPECT_EQ(store->iconPNG(id), bytesFromBase64(kPNGBase64));
}

// shown is the global widget and onDevice is shown on d1 alone.
TEST_F(HubStoreTest, ReloadNoticeOnlyForShownWidgets) {
  auto shown = *store->publish("A", "a");
  auto onDevice = *store->publish("B", "b");
  auto hidden = *store->publish("C", "c");
  EXPECT_TRUE(store->setActive(onDevice, "d1"));
  EXPECT_TRUE(store->setActive(shown));  // rewrites d1's entry as well
  EXPECT_TRUE(store->setActive(onDevice, "d1"));
  events.clear();
  auto version = store->active().version;

  // Changes to a hidden widget, and an icon change on a shown one, send no notice and leave
  // active().version as it was.
  EXPECT_TRUE(store->update(hidden, "c2"));
  EXPECT_TRUE(store->revert(hidden, 1));
  EXPECT_TRUE(store->setIcon(shown, {WidgetIcon::Kind::emoji, "x"}));
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(store->active().version, version);

  // Reloads go to all devices, even for a widget shown on d1 alone, and active().version rises by
  // 2 over the two notices.
  EXPECT_TRUE(store->update(onDevice, "b2"));
  EXPECT_TRUE(store->revert(shown, 1));
  EXPECT_THAT(events, ElementsAre("reload " + onDevice + " to all", "reload " + shown + " to all"));
  EXPECT_EQ(store->active().version, version + 2);
}

// Devices hear of a change only once it is saved: one that fails to save
// never reaches them.
TEST_F(HubStoreTest, UpdateAndActivationNotifyOnceWritten) {
  std::vector<bool> fileHadChange;
  auto id = *store->publish("A", "first");
  // Replaces the fixture's hook to read the journal when each notice arrives, checking that the
  // change is already there.
  store->setOnChange([&](const ControlMessage& m, const std::optional<std::string>&) {
    auto text = read("widgets.journal");
    if (std::holds_alternative<control::Reload>(m)) {
      fileHadChange.push_back(text.find(sha256Hex("second")) != std::string::npos);
    } else {
      fileHadChange.push_back(text.find("\"devicesShowing\":{\"d9\"") != std::string::npos);
    }
  });
  EXPECT_TRUE(store->update(id, "second"));
  EXPECT_TRUE(store->setActive(id, "d9"));
  EXPECT_THAT(fileHadChange, ElementsAre(true, true));
}

// publishWithID uses the given id, never activates and sends no notice.
TEST_F(HubStoreTest, PublishWithIDReplacesTheHistoryAndKeepsTheRest) {
  const std::string id = "fixed";
  EXPECT_TRUE(store->publishWithID(id, "v1", {.refreshMs = 10}));
  EXPECT_EQ(store->list().widgets.at(0).id, id);
  EXPECT_FALSE(store->active().id);  // never activates
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(store->update(id, "v2"));
  EXPECT_TRUE(store->setActions(id, {launch("open", "Mail")}));
  EXPECT_TRUE(store->approveConsent(id, store->declaredActions(id)));
  now = 2000;
  // Publishing again under the same id resets the history to version 1 and refreshMs to the 1500
  // default, but keeps publishedAt at 1000 despite the clock at 2000, keeps consent and adds no
  // widget.
  EXPECT_TRUE(store->publishWithID("fixed", "again", {.name = "Named"}));
  auto manifest = store->list().widgets.at(0);
  EXPECT_EQ(manifest.name, "Named");
  EXPECT_EQ(manifest.version, 1);
  EXPECT_EQ(manifest.publishedAt, 1000);
  EXPECT_EQ(manifest.refreshMs, 1500);
  EXPECT_THAT(numbers(store->versions(id)), ElementsAre(1));
  EXPECT_TRUE(store->isConsented(id));
  EXPECT_EQ(store->list().widgets.size(), 1u);
}

}  // namespace
}  // namespace dovel

namespace dovel {
namespace {

// Two names that read alike, already in the files (the built-in path never
// compared them, nor did older hubs), still load; a third publication of
// that name is refused with the first holder, and nothing changes.
// Names kept before the rule read joiners and selectors (one family glyph,
// a blank) load as they are, and a name held then is still held.
TEST_F(HubStoreTest, ANameThatReadsAsOneHeldIsRefusedYetStoredOnesLoad) {
  // Two names differing only in case, the family glyph and the blank are stored with plain publish
  // and must all load after reopening.
  const std::string family = "\U0001f468\u200d\U0001f469\u200d\U0001f467";
  ASSERT_TRUE(store->publish("notes1", "<p>a</p>"));
  ASSERT_TRUE(store->publish("NOTES1", "<p>b</p>"));
  ASSERT_TRUE(store->publish(family, "<p>f</p>"));
  ASSERT_TRUE(store->publish("\u3000", "<p>blank</p>"));
  open();
  ASSERT_EQ(store->count(), 4u);
  EXPECT_EQ(store->list().widgets.at(2).name, family);
  EXPECT_EQ(store->list().widgets.at(3).name, "\u3000");
  auto refused = store->publishIfNameFree("Notes1\u200b", "<p>c</p>");
  ASSERT_FALSE(refused);
  // get_if returns null if the error is of another kind, which fails the next assertion.
  const auto* taken = std::get_if<TakenName>(&refused.error());
  ASSERT_TRUE(taken);
  EXPECT_TRUE(taken->id == "w1" || taken->id == "w2") << taken->id;
  auto twin = store->publishIfNameFree(family + "\u200b", "<p>c</p>");
  ASSERT_FALSE(twin);
  EXPECT_EQ(std::get<TakenName>(twin.error()).id, "w3");
  EXPECT_EQ(store->count(), 4u);
  // A different name is accepted and added.
  auto fresh = store->publishIfNameFree("notes2", "<p>d</p>");
  ASSERT_TRUE(fresh);
  EXPECT_EQ(store->count(), 5u);
}

}  // namespace
}  // namespace dovel
