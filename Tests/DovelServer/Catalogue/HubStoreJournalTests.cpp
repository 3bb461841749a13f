/*
 * Tests how HubStore makes changes durable: each acknowledged change lands in widgets.journal, a
 * clean close folds everything into widgets.json and removes the journal, and the next open
 * replays the journal over widgets.json. The fixture's open() destroys and rebuilds the store over
 * the same folder, so comparing stateOf before and after a reopen checks that what was written
 * reads back the same. Several tests save both files, then cut, damage or rewrite the journal and
 * put it back before reopening. The syncJournal hook replaces the journal's fdatasync so a test
 * can see what devices heard at sync time, or make the sync fail.
 */
#include "HubStoreFixture.hpp"

namespace dovel {
namespace {

// Large enough that a change writing any document it did not change shows.
std::string document(char fill) { return "<p>" + std::string(256 * 1024, fill) + "</p>"; }

// Adds a helper that builds a folded catalogue with no journal, and a journal size helper.
class HubStoreJournalTest : public HubStoreTest {
 protected:
  // Three widgets with some history, w2 on device d1, folded into
  // widgets.json by a clean close.
  void fillAndClose() {
    // Two 256 KiB versions of w1 plus w2's document make widgets.json pass the 1,000,000 bytes the
    // first test checks for.
    ASSERT_TRUE(store->publish("Alpha", document('a')));
    ASSERT_TRUE(store->publish("Beta", document('b')));
    ASSERT_TRUE(store->publish("Gamma", "<c>"));
    ASSERT_TRUE(store->update("w1", document('A')));
    ASSERT_TRUE(store->setActive("w2", "d1"));
    // open() resets the store first, so its close folds the journal into widgets.json; the journal
    // starts empty afterwards.
    open();
  }

  std::uintmax_t journalSize() const {
    // Returns 0 when the journal file is absent, as after a clean close, so size differences work
    // from either state.
    return std::filesystem::exists(file("widgets.journal")) ? std::filesystem::file_size(file("widgets.journal")) : 0;
  }
};

// Small changes after a fold must leave widgets.json byte-identical and add only a few kilobytes
// to the journal.
TEST_F(HubStoreJournalTest, AChangeWritesWhatItChangedAlone) {
  fillAndClose();
  const std::string catalogue = read("widgets.json");
  ASSERT_GT(catalogue.size(), 1'000'000u);
  EXPECT_EQ(journalSize(), 0u);

  ASSERT_TRUE(store->setActive("w2"));
  ASSERT_TRUE(store->setActive("w3", "d2"));
  ASSERT_TRUE(store->setOrder({"w3"}));
  ASSERT_TRUE(store->setActions("w1", {launch("open", "Mail")}));
  ASSERT_TRUE(store->approveConsent("w1", store->declaredActions("w1")));
  EXPECT_EQ(read("widgets.json"), catalogue);
  EXPECT_LT(journalSize(), 10'000u);

  // An update writes its document as the current HTML and as the new
  // version, and nothing of the widget's older versions.
  const auto before = journalSize();
  ASSERT_TRUE(store->update("w1", document('B')));
  EXPECT_EQ(read("widgets.json"), catalogue);
  // document('B') is 3 + 262,144 + 4 = 262,151 bytes, so the bound is 534,302; also writing w1's
  // older 'A' version would add another 262,151 and fail it.
  EXPECT_LT(journalSize() - before, 2 * document('B').size() + 10'000u);

  const auto state = stateOf(*store);
  // Reopening folds and replays, so equal state shows the journal held every change.
  open();
  EXPECT_EQ(stateOf(*store), state);
}

TEST_F(HubStoreJournalTest, ScreensHearOfAChangeWhileItGoesToDisk) {
  ASSERT_TRUE(store->publish("Alpha", "<a>"));
  ASSERT_TRUE(store->publish("Beta", "<b>"));
  events.clear();
  std::vector<std::string> heardBeforeSync;
  // Captures events by reference at the moment of the sync, so equality below means the notice
  // went out before the sync and nothing after it.
  syncJournal = [&](int fd) {
    heardBeforeSync = events;
    return ::fdatasync(fd);
  };
  ASSERT_TRUE(store->setActive("w2"));
  EXPECT_EQ(heardBeforeSync, std::vector<std::string>{"setActiveWidget w2 to all"});
  EXPECT_EQ(events, heardBeforeSync);
}

// With the sync failing, each change reports notSaved, keeps the in-memory state, and devices get
// a second notice restoring what they showed.
TEST_F(HubStoreJournalTest, ScreensToldOfAChangeTheDiskDidNotKeepAreToldWhatStays) {
  ASSERT_TRUE(store->publish("Alpha", "<a>"));
  ASSERT_TRUE(store->publish("Beta", "<b>"));
  ASSERT_TRUE(store->publish("Gamma", "<c>"));
  ASSERT_TRUE(store->setActive("w1"));
  ASSERT_TRUE(store->setActive("w3", "d1"));
  const auto state = stateOf(*store);
  syncJournal = [](int) {
    errno = EIO;
    return -1;
  };
  struct Case {
    const char* name;
    std::function<StoreChange()> change;
    std::vector<std::string> heard;
  };
  // A global choice is undone with w1 to all and w3 again to d1, since a global choice also
  // rewrites d1's entry; d2 follows the global widget, so it goes back to w1; an update sends its
  // reload twice.
  const Case cases[] = {
      {"global widget",
       [&] { return store->setActive("w2"); },
       {"setActiveWidget w2 to all", "setActiveWidget w1 to all", "setActiveWidget w3 to d1"}},
      {"a device's own widget",
       [&] { return store->setActive("w2", "d2"); },
       {"setActiveWidget w2 to d2", "setActiveWidget w1 to d2"}},
      {"update of a shown widget",
       [&] { return store->update("w1", "<new>"); },
       {"reload w1 to all", "reload w1 to all"}},
  };
  for (const auto& c : cases) {
    events.clear();
    EXPECT_EQ(c.change().failure(), StoreFailure::notSaved) << c.name;
    EXPECT_EQ(events, c.heard) << c.name;
    EXPECT_EQ(stateOf(*store), state) << c.name;
  }
  // Restoring the real sync and reopening shows that none of the failed changes reached disk.
  syncJournal = nullptr;
  open();
  EXPECT_EQ(stateOf(*store), state);
}

// After a clean close only widgets.json remains, and it alone must hold the deletion, the global
// choice and the device map.
TEST_F(HubStoreJournalTest, AClosedStoreLeavesEverythingInTheCatalogueFile) {
  fillAndClose();
  ASSERT_TRUE(store->setActive("w3"));
  ASSERT_TRUE(store->delete_("w1"));
  const auto state = stateOf(*store);
  store.reset();
  EXPECT_FALSE(std::filesystem::exists(file("widgets.journal")));
  auto decoded = decodeSnapshotFile(read("widgets.json"));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->file.widgets.size(), 2u);
  EXPECT_EQ(decoded->file.activeWidgetId, "w3");
  // d1 follows the global choice, and the file names its widget.
  EXPECT_EQ(decoded->file.activeByDevice, (std::map<std::string, std::string>{{"d1", "w3"}}));
  open();
  EXPECT_EQ(stateOf(*store), state);
}

// A change whose write was cut short was never acknowledged: it alone is
// lost, and the next change goes where it began.
TEST_F(HubStoreJournalTest, AChangeCutShortCostsThatChangeAlone) {
  // Cuts 1 byte, 2 bytes and half of the second change's length from the journal's end; each must
  // drop only the w2 update, without a corrupt copy being kept.
  fillAndClose();
  const std::string catalogue = read("widgets.json");
  ASSERT_TRUE(store->setActive("w3"));
  const auto afterFirst = stateOf(*store);
  const auto firstEnd = journalSize();
  ASSERT_TRUE(store->update("w2", document('x')));
  const std::string journal = read("widgets.journal");

  for (std::size_t cut : {std::size_t{1}, std::size_t{2}, (journal.size() - firstEnd) / 2}) {
    store.reset();
    write("widgets.json", catalogue);
    write("widgets.journal", journal.substr(0, journal.size() - cut));
    open();
    EXPECT_EQ(stateOf(*store), afterFirst) << cut;
    EXPECT_FALSE(std::filesystem::exists(file("widgets.journal.corrupt-1000"))) << cut;
    ASSERT_TRUE(store->setOrder({"w2"}));
    const auto afterNext = stateOf(*store);
    // Read without the clean close's fold: the cut bytes are gone.
    EXPECT_EQ(read("widgets.journal").substr(0, firstEnd), journal.substr(0, firstEnd)) << cut;
    const std::string next = read("widgets.journal");
    store.reset();
    // Restoring the pre-fold catalogue with the copied journal replays the new change without the
    // fold.
    write("widgets.json", catalogue);
    write("widgets.journal", next);
    open();
    EXPECT_EQ(stateOf(*store), afterNext) << cut;
  }
}

// Damaging one byte of the journal stops replay there: neither later change survives, and the
// whole damaged journal is copied aside unchanged.
TEST_F(HubStoreJournalTest, ADamagedChangeEndsTheReplayAndIsKeptAside) {
  fillAndClose();
  const auto folded = stateOf(*store);
  const std::string catalogue = read("widgets.json");
  ASSERT_TRUE(store->setActive("w3"));
  ASSERT_TRUE(store->setOrder({"w2"}));
  std::string journal = read("widgets.journal");
  journal[journal.find("activeVersion")] = '#';
  store.reset();
  write("widgets.json", catalogue);
  write("widgets.journal", journal);
  open();
  EXPECT_EQ(stateOf(*store), folded);
  EXPECT_EQ(read("widgets.journal.corrupt-1000"), journal);
}

// A crash after a fold wrote widgets.json but before it dropped the changes
// it holds replays them over a file that has them already.
TEST_F(HubStoreJournalTest, ReplayingChangesTheCatalogueFileHoldsGivesTheSameState) {
  // 22 updates pass the 20-version history, and deleting and re-publishing w1 plus forgetting d1
  // exercise replay over existing entries.
  fillAndClose();
  for (int i = 0; i < 22; ++i) ASSERT_TRUE(store->update("w3", "<c" + std::to_string(i) + ">"));
  ASSERT_TRUE(store->revert("w3", 5));
  ASSERT_TRUE(store->setIcon("w3", {WidgetIcon::Kind::png, "iVBORw0KGgo="}));
  ASSERT_TRUE(store->registerAction("w3", launch("go", "Go")));
  ASSERT_TRUE(store->approveConsent("w3", store->declaredActions("w3")));
  ASSERT_TRUE(store->update("w3", "<c-last>"));
  ASSERT_TRUE(store->publishWithID("w2", "<again>", {.name = "Again"}));
  ASSERT_TRUE(store->update("w2", "<again2>"));
  ASSERT_TRUE(store->delete_("w1"));
  ASSERT_TRUE(store->publishWithID("w1", "<back>"));
  ASSERT_TRUE(store->setActive("w1", "d2"));
  ASSERT_TRUE(store->ensureActive("d3"));
  ASSERT_TRUE(store->setActive("w2"));
  ASSERT_TRUE(store->forgetDevice("d1"));
  ASSERT_TRUE(store->setActive("w3", "d4"));
  const std::vector<std::string> devices{"d1", "d2", "d3", "d4"};
  const auto state = stateOf(*store, devices);
  const std::string journal = read("widgets.journal");
  store.reset();
  // widgets.json is left as the reset folded it, so every journal change is replayed over a file
  // that already holds it.
  write("widgets.journal", journal);
  open();
  EXPECT_EQ(stateOf(*store, devices), state);
}

// With 1000 devices following the global widget, a global choice must add under 1,000 bytes, so
// the entry cannot list each device.
TEST_F(HubStoreJournalTest, AGlobalChoiceCostsOneNameWhateverTheNumberOfDevices) {
  fillAndClose();
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(store->ensureActive("device-" + std::to_string(i)));
  const auto before = journalSize();
  ASSERT_TRUE(store->setActive("w3"));
  EXPECT_LT(journalSize() - before, 1'000u);

  const auto state = stateOf(*store, {"d1", "device-0", "device-999"});
  open();
  EXPECT_EQ(stateOf(*store, {"d1", "device-0", "device-999"}), state);
  EXPECT_EQ(store->active("device-999").id, "w3");
}

// Journals of earlier versions hold every device's widget in each change.
TEST_F(HubStoreJournalTest, AnEarlierJournalsWholeDeviceMapIsReplayed) {
  // Renaming the key to activeByDevice makes the entry look like an earlier journal's whole device
  // map.
  fillAndClose();
  const std::string catalogue = read("widgets.json");
  ASSERT_TRUE(store->setActive("w3", "d5"));
  std::string journal = read("widgets.journal");
  const std::string changed = R"("devicesShowing":{"d5":"w3"})";
  const auto at = journal.find(changed);
  ASSERT_NE(at, std::string::npos);
  journal.replace(at, changed.size(), R"("activeByDevice":{"d5":"w3"})");
  store.reset();
  write("widgets.json", catalogue);
  write("widgets.journal", journal);
  open();
  EXPECT_EQ(store->active("d5").id, "w3");
  // d1 held w2 before, but the old-form map replaces the whole device map, so d1 falls back to the
  // global widget.
  EXPECT_EQ(store->active("d1").id, store->active().id);  // not in that change's map
}

// Without widgets.json, the first changes are in the journal alone.
TEST_F(HubStoreJournalTest, ChangesBeforeTheFirstFoldReadBack) {
  // The journal is copied before the reset folds it, then widgets.json is removed, so only the
  // journal remains to read.
  ASSERT_TRUE(store->publish("Alpha", "<a>"));
  ASSERT_TRUE(store->setData("w1", JSONValue(1), 2));
  const auto state = stateOf(*store);
  const std::string journal = read("widgets.journal");
  store.reset();
  std::filesystem::remove(file("widgets.json"));
  write("widgets.journal", journal);
  open();
  EXPECT_EQ(stateOf(*store), state);
  // Replaying setData must not make a corrupt copy of data.json.
  EXPECT_FALSE(std::filesystem::exists(file("data.json.corrupt-1000")));
}

}  // namespace
}  // namespace dovel
