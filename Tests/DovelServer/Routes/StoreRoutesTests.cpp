/*
 * Drives a running hub's record routes on both the admin and the device listener and checks each
 * answer's status, body and headers, then checks what the store kept. StoreRoutesTest gives each
 * test a fresh hub with widget "w1" published, and recordRoutes lists the five record routes so a
 * test can loop over them for either listener's prefix. The reserve tests build their own hub with
 * a RecordsReserve. FullDiskFiles swaps SQLite's default file system for one whose writes fail as
 * a full disk would, so it must be created before the hub it serves and outlive it.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <utility>
#include <vector>

#include "support/HubRefusal.hpp"
#include "support/RunningHub.hpp"

namespace dovel::test {
namespace {

namespace fs = std::filesystem;

// The records of widget "w1", which the catalogue holds.
class StoreRoutesTest : public ::testing::Test {
 protected:
  // An ASSERT here ends the test before its body runs, so every TEST_F can take "w1" as published.
  void SetUp() override { ASSERT_TRUE(hub_.store->publishWithID("w1", "<p>records</p>")); }

  // Where the hub keeps a widget's records: tests check that no file was made there, or put a
  // folder there so that opening fails.
  fs::path databaseOf(const std::string& widgetId) {
    return hub_.folder.path() / "WidgetData" / (widgetId + ".sqlite");
  }

  // A fixture member, so each test gets its own hub and folder and no records carry over.
  RunningHub hub_;
};

// Every record route: its method and its path after the listener's prefix.
struct RecordRoute {
  const char* method;
  std::string path;  // after "/admin/store/" or "/api/store/"
  // Absent for GET and DELETE; "1" is the smallest body that is valid JSON.
  std::optional<std::string> body;
};

// POST comes first, so a record exists before the PUT and DELETE that name record 1, and the
// collection DELETE comes last.
std::vector<RecordRoute> recordRoutes(const std::string& widgetId, const std::string& collection) {
  const auto base = widgetId + "/" + collection;
  return {{"POST", base, "1"},
          {"GET", base, {}},
          {"PUT", base + "/1", "1"},
          {"DELETE", base + "/1", {}},
          {"DELETE", base, {}}};
}

TEST_F(StoreRoutesTest, InsertsQueriesReplacesAndDeletes) {
  auto put = decodeJSON<StorePutResult>(hub_.admin("POST", "/admin/store/w1/notes", R"({"t":1})")->body);
  ASSERT_TRUE(put);
  // A bare number is kept as a record too: a body may be any JSON value.
  ASSERT_EQ(hub_.admin("POST", "/admin/store/w1/notes", "5")->status, 200);

  auto records = decodeJSON<StoreRecordsResult>(hub_.admin("GET", "/admin/store/w1/notes?order=asc")->body);
  ASSERT_TRUE(records);
  ASSERT_EQ(records->records.size(), 2u);
  EXPECT_EQ(records->records[0].body, JSONValue(JSONValue::Object{{"t", 1}}));
  EXPECT_EQ(records->records[1].body, JSONValue(5));
  // A limit that is not an integer is no limit.
  EXPECT_EQ(decodeJSON<StoreRecordsResult>(hub_.admin("GET", "/admin/store/w1/notes?limit=abc")->body)->records.size(),
            2u);
  // "%2B1" reaches the query reader as "+1", which it takes as a limit of 1.
  EXPECT_EQ(decodeJSON<StoreRecordsResult>(hub_.admin("GET", "/admin/store/w1/notes?limit=%2B1")->body)->records.size(),
            1u);

  const auto id = std::to_string(put->id);
  // A leading "+" on a record id is accepted, and the replacement keeps the record's id.
  auto replaced = hub_.admin("PUT", "/admin/store/w1/notes/+" + id, R"({"t":2})");
  EXPECT_EQ(decodeJSON<StorePutResult>(replaced->body)->id, put->id);
  EXPECT_EQ(hub_.admin("PUT", "/admin/store/w1/notes/999", "1")->status, 404);
  // "-3" reads as an id but names no record, so this is a delete of nothing, not a refusal.
  EXPECT_EQ(hub_.admin("DELETE", "/admin/store/w1/notes/-3")->body, R"({"deleted":0})");
  EXPECT_EQ(hub_.admin("DELETE", "/admin/store/w1/notes/" + id)->body, R"({"deleted":1})");
  // Two records went in and one was deleted by id, so the collection delete removes one.
  EXPECT_EQ(hub_.admin("DELETE", "/admin/store/w1/notes")->body, R"({"deleted":1})");
  EXPECT_EQ(hub_.admin("GET", "/admin/store/w1/notes")->body, R"({"records":[]})");
}

// An answer cut at its size bound says so in a header, which readers that
// know nothing of it pass over, and an answer beyond which more records
// match says that, whatever ended it, on either listener; a whole answer
// has neither.
TEST_F(StoreRoutesTest, AnAnswerSaysWhenItIsCutAndWhenMoreMatch) {
  const auto notes = *RecordCollection::named("w1", "notes");
  const JSONValue large(std::string(1 << 20, 'x'));
  // One record more than the bound holds in whole mebibytes: were the bound 16 MiB, 17 records of
  // 1 MiB each.
  const int count = static_cast<int>(WidgetDataStore::maxAnswerBytes >> 20) + 1;
  // With i as the third argument, the since cases below match the last two, one and three records.
  for (int i = 0; i < count; ++i) ASSERT_TRUE(hub_.records->put(notes, large, i));
  const auto session = hub_.pairDevice("dev-1", "iPad");
  const auto all = std::to_string(count);
  const struct {
    std::string query;
    bool cut;
    bool more;
  } cases[] = {
      {"limit=1000&order=asc", true, true},
      {"limit=1000&order=desc", true, true},
      {"limit=2", false, true},
      {"limit=" + all, true, true},
      {"limit=2&since=" + std::to_string(count - 2), false, false},  // exactly as many as asked for
      {"limit=1&since=" + std::to_string(count - 1), false, false},
      {"since=" + std::to_string(count - 3), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    // The same query on both listeners must give the same headers.
    for (const auto& answer : {hub_.admin("GET", "/admin/store/w1/notes?" + c.query),
                               hub_.device("GET", "/api/store/w1/notes?" + c.query, std::nullopt, session)}) {
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->status, 200);
      EXPECT_TRUE(decodeJSON<StoreRecordsResult>(answer->body));
      // The cut header appears only when "true"; the more header is always sent, "true" or
      // "false".
      EXPECT_EQ(answer->header("X-Dovel-Records-Cut"), c.cut ? std::optional<std::string>("true") : std::nullopt);
      EXPECT_EQ(answer->header("X-Dovel-Records-More"), c.more ? "true" : "false");
    }
  }
}

TEST_F(StoreRoutesTest, RefusesBadPathsAndBodies) {
  // An id is refused when it is not an integer, overflows, or is a sign with no digits.
  for (const std::string recordId : {"abc", "1.5", "99999999999999999999", "+"}) {
    SCOPED_TRACE(recordId);
    const auto why = "\"" + recordId + "\" is not a record id";
    expectRefusal(hub_.admin("PUT", "/admin/store/w1/notes/" + recordId, "1"), 400, why);
    expectRefusal(hub_.admin("DELETE", "/admin/store/w1/notes/" + recordId), 400, why);
  }
  // A bad path is 400, a bad body 422.
  expectRefusal(hub_.admin("POST", "/admin/store/w1/notes", "hello"), 422, "not valid JSON");
  expectRefusal(hub_.admin("POST", "/admin/store/w1/notes", ""), 422, "The body is empty");
  expectRefusal(hub_.admin("PUT", "/admin/store/w1/notes/1", "hello"), 422, "not valid JSON");
}

// A name the hub's name rule refuses can hold no records: every record
// route of either listener refuses it naming it, before any body is read,
// so that a read or delete of it never passes for one of an empty
// collection. Honest names of every shape beside them are served, an empty
// collection as empty.
TEST_F(StoreRoutesTest, ACollectionNameTheHubRefusesIs400NamingItOnEveryRoute) {
  const auto session = hub_.pairDevice("dev-1", "iPad");
  const struct {
    std::string path;
    std::string shown;
  } refused[] = {
      {std::string(65, 'c'), std::string(65, 'c')},
      {"not.a.name", "not.a.name"},
      {"a%20b", "a b"},
      {"a%2Fb", "a/b"},
      {"..", ".."},
      {"caf%E9", "caf\\xe9"},
      {"line%0Afeed", "line\\nfeed"},
  };
  // The message shows the name as the hub reads it after percent-decoding, with bytes it cannot
  // print escaped.
  for (const auto& name : refused) {
    const auto why = "The collection name \"" + name.shown +
                     "\" is not one records can be kept under — names take 1 "
                     "to 64 letters, digits, \"_\" or \"-\".";
    auto routes = recordRoutes("w1", name.path);
    // These two would be 422 and 400 for the body and the record id if they were read first; being
    // 400 for the name shows the name is checked before either.
    routes.push_back({"POST", "w1/" + name.path, "not json"});
    routes.push_back({"PUT", "w1/" + name.path + "/abc", "1"});
    for (const auto& route : routes) {
      SCOPED_TRACE(std::string(route.method) + " " + route.path);
      expectRefusal(hub_.admin(route.method, "/admin/store/" + route.path, route.body), 400, why);
      expectRefusal(hub_.device(route.method, "/api/store/" + route.path, route.body, session), 400, why);
    }
  }
  // A tool that asks is told the name, not handed an empty collection.
  auto asked = hub_.adminClient().storeQueryAdmin({.id = "w1", .collection = "not.a.name"});
  ASSERT_FALSE(asked);
  EXPECT_EQ(friendlyErrorMessage(asked.error()),
            "refused (400) — The collection name \"not.a.name\" is not one records can be kept under — names take 1 to "
            "64 letters, digits, \"_\" or \"-\".");

  // 64 characters is the longest name taken, one less than the 65 refused above; percent-encoded
  // non-ASCII letters are taken as well.
  for (const std::string& name : {std::string(64, 'c'), std::string("%C3%BCber-%E5%90%8D_1"), std::string("temps")}) {
    SCOPED_TRACE(name);
    auto empty = hub_.admin("GET", "/admin/store/w1/" + name);
    EXPECT_EQ(empty->status, 200);
    EXPECT_EQ(empty->body, R"({"records":[]})");
    EXPECT_EQ(empty->header("X-Dovel-Records-More"), "false");
    EXPECT_EQ(hub_.admin("DELETE", "/admin/store/w1/" + name)->body, R"({"deleted":0})");
    // A write through the device listener lands in the same collection the admin listener reads.
    EXPECT_EQ(hub_.device("POST", "/api/store/w1/" + name, "1", session)->status, 200);
    auto held = decodeJSON<StoreRecordsResult>(hub_.admin("GET", "/admin/store/w1/" + name)->body);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->records.size(), 1u);
  }
  // A collection that was never written is a success with no records, not an error.
  auto none = hub_.adminClient().storeQueryAdmin({.id = "w1", .collection = "empty"});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->result.records.empty());
  EXPECT_FALSE(none->more);
  EXPECT_TRUE(none->moreTold);
}

TEST_F(StoreRoutesTest, ChecksTheCallerBeforeReadingTheBody) {
  const std::string large(kRequestBodyLimit + 1, '1');
  // A wrong token is refused before the oversized body can make it 413.
  EXPECT_EQ(hub_.admin("POST", "/admin/store/w1/notes", large, "wrong")->status, 401);
  // With the right token the body is read and refused as too large; nothing is stored.
  EXPECT_EQ(hub_.admin("POST", "/admin/store/w1/notes", large)->status, 413);
  EXPECT_EQ(hub_.admin("GET", "/admin/store/w1/notes")->body, R"({"records":[]})");
}

TEST_F(StoreRoutesTest, TheDeviceListenerTakesASessionOrTheWriteToken) {
  auto session = hub_.pairDevice("dev-1", "iPad");
  EXPECT_EQ(hub_.device("POST", "/api/store/w1/notes", "1", session)->status, 200);
  // The write token stands in for a session on this listener.
  EXPECT_EQ(hub_.device("POST", "/api/store/w1/notes", "2", kWriteToken)->status, 200);
  EXPECT_EQ(hub_.device("POST", "/api/store/w1/notes", "3", "nobody")->status, 401);
  // A body that is not JSON is still 422 for a caller that is let in.
  EXPECT_EQ(hub_.device("POST", "/api/store/w1/notes", "hello", session)->status, 422);
  auto records = decodeJSON<StoreRecordsResult>(hub_.device("GET", "/api/store/w1/notes", std::nullopt, session)->body);
  EXPECT_EQ(records->records.size(), 2u);
}

TEST_F(StoreRoutesTest, WidgetsOutsideTheCatalogueHaveNoRecordsOnEitherListener) {
  const auto session = hub_.pairDevice("dev-1", "iPad");
  for (const auto& route : recordRoutes("made-up", "notes")) {
    SCOPED_TRACE(std::string(route.method) + " " + route.path);
    EXPECT_EQ(hub_.admin(route.method, "/admin/store/" + route.path, route.body)->status, 404);
    EXPECT_EQ(hub_.device(route.method, "/api/store/" + route.path, route.body, session)->status, 404);
  }
  // Refusing an unknown widget leaves no database behind.
  EXPECT_FALSE(fs::exists(databaseOf("made-up")));

  // Records of a deleted widget go with it.
  ASSERT_EQ(hub_.admin("POST", "/admin/store/w1/notes", "1")->status, 200);
  // Deleting through the store rather than a route still closes the widget's records to the
  // routes.
  ASSERT_TRUE(hub_.store->delete_("w1"));
  EXPECT_EQ(hub_.admin("POST", "/admin/store/w1/notes", "1")->status, 404);
}

// An id that names no widget is 404 on every record route of either
// listener whatever its shape, before its body, collection or record id is
// read: a widget's name, ids with a space, an emoji or a dot, and the real
// id with a stray space or line feed. The widget's records stay.
TEST_F(StoreRoutesTest, AnIdThatNamesNoWidgetIs404WhateverItsShape) {
  // The widget's display name differs from its id, so a request by that name must miss.
  ASSERT_TRUE(hub_.store->publishWithID("cpu-1", "<p>t</p>", {.name = "Cpu Temp"}));
  for (int i = 0; i < 3; ++i) ASSERT_EQ(hub_.admin("POST", "/admin/store/cpu-1/temps", "1")->status, 200);
  const auto session = hub_.pairDevice("dev-1", "iPad");
  for (const std::string id :
       {"Cpu%20Temp", "a%20b", "%F0%9F%8C%A1%EF%B8%8F", "not.a.name", "cpu-1%20", "%20cpu-1", "cpu-1%0A"}) {
    auto routes = recordRoutes(id, "temps");
    // Collection names that are refused as 400 under "w1" are 404 here, so the widget is checked
    // first.
    for (auto& route : recordRoutes(id, "not.a.name")) routes.push_back(std::move(route));
    routes.push_back({"POST", id + "/temps", "not json"});
    routes.push_back({"PUT", id + "/temps/abc", "1"});
    for (const auto& route : routes) {
      SCOPED_TRACE(std::string(route.method) + " " + route.path);
      EXPECT_EQ(hub_.admin(route.method, "/admin/store/" + route.path, route.body)->status, 404);
      EXPECT_EQ(hub_.device(route.method, "/api/store/" + route.path, route.body, session)->status, 404);
    }
  }
  auto records = decodeJSON<StoreRecordsResult>(hub_.admin("GET", "/admin/store/cpu-1/temps")->body);
  ASSERT_TRUE(records);
  EXPECT_EQ(records->records.size(), 3u);
}

TEST_F(StoreRoutesTest, AChangeOrReadTheStoreCannotMakeIs500AndNothingMatchedStaysZero) {
  ASSERT_EQ(hub_.admin("POST", "/admin/store/w1/notes", "1")->status, 200);
  // Deleting a record that is absent, or a collection never written, reports zero rather than
  // failing.
  EXPECT_EQ(hub_.admin("DELETE", "/admin/store/w1/notes/999")->body, R"({"deleted":0})");
  EXPECT_EQ(hub_.admin("DELETE", "/admin/store/w1/other")->body, R"({"deleted":0})");

  // A database that cannot be opened: a folder where its file would be.
  ASSERT_TRUE(hub_.store->publishWithID("w2", "<p>records</p>"));
  // A folder at the database path makes opening fail for every route of "w2".
  fs::create_directories(databaseOf("w2"));
  ::testing::internal::CaptureStderr();
  for (const auto& route : recordRoutes("w2", "notes")) {
    SCOPED_TRACE(std::string(route.method) + " " + route.path);
    // GET is the only read; the body's wording follows from it.
    const bool read = route.method == std::string("GET");
    auto answer = hub_.admin(route.method, "/admin/store/" + route.path, route.body);
    EXPECT_EQ(answer->status, 500);
    EXPECT_EQ(answer->body,
              std::string("The records could not be ") + (read ? "read" : "changed") + "; the hub's log says why.\n");
  }
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("records of widget w2 do not open"), std::string::npos);
}

TEST(StoreRoutesReserveTest, InsertsAndReplacementsAre507UnderTheFreeSpaceReserve) {
  // No disk has this much free space, so every insert and replacement falls below the reserve.
  RunningHub hub(RecordsReserve{std::numeric_limits<std::uintmax_t>::max()});
  ASSERT_TRUE(hub.store->publishWithID("w1", "<p>records</p>"));
  for (const auto& [method, path] : {std::pair{"POST", "/admin/store/w1/notes"}, {"PUT", "/admin/store/w1/notes/1"}}) {
    auto answer = hub.admin(method, path, "1");
    EXPECT_EQ(answer->status, 507) << method;
    EXPECT_EQ(answer->reason, "Insufficient Storage");
    EXPECT_EQ(answer->body, "The hub's disk is nearly full: free some space, then try again.\n");
  }
  // Deleting frees space, and the catalogue still saves.
  EXPECT_EQ(hub.admin("DELETE", "/admin/store/w1/notes")->body, R"({"deleted":0})");
  // The catalogue is not held to the records reserve.
  EXPECT_TRUE(hub.store->update("w1", "<p>v2</p>"));
}

// SQLite's default file system, made the default again under another name,
// whose writes find the disk full while `full` is set.
class FullDiskFiles {
 public:
  // Copies the default file system whole, so every call but open goes to it unchanged.
  FullDiskFiles() : base_(sqlite3_vfs_find(nullptr)) {
    vfs_ = *base_;
    vfs_.zName = "full-disk";
    // Each file holds our File first and the default file system's own file right after it, the
    // layout real() relies on.
    vfs_.szOsFile = static_cast<int>(sizeof(File)) + base_->szOsFile;
    vfs_.pAppData = this;
    vfs_.xOpen = &FullDiskFiles::open;
    // The 1 makes it the default, so connections opened from here on use it.
    sqlite3_vfs_register(&vfs_, 1);
  }
  // Makes the saved file system the default again; copies are deleted because SQLite holds vfs_ by
  // address and pAppData points at this object.
  ~FullDiskFiles() {
    sqlite3_vfs_unregister(&vfs_);
    sqlite3_vfs_register(base_, 1);
  }
  FullDiskFiles(const FullDiskFiles&) = delete;
  FullDiskFiles& operator=(const FullDiskFiles&) = delete;

  // Atomic because the hub writes on its own threads while the test sets and clears it.
  std::atomic<bool> full{false};

 private:
  // Our part of each file, the default file system's part right after it.
  struct File {
    sqlite3_file file;
    FullDiskFiles* owner;
  };
  // Steps past our File to the default file system's part of the same block.
  static sqlite3_file* real(sqlite3_file* file) {
    return reinterpret_cast<sqlite3_file*>(reinterpret_cast<File*>(file) + 1);
  }
  static const sqlite3_io_methods& realMethods(sqlite3_file* file) { return *real(file)->pMethods; }

  static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    auto* self = static_cast<FullDiskFiles*>(vfs->pAppData);
    auto* ours = reinterpret_cast<File*>(file);
    // Set before the default open, so a write can find its owner whatever the open returns.
    ours->owner = self;
    const int opened = self->base_->xOpen(self->base_, name, real(file), flags, outFlags);
    // Our methods go in only when the default open set its own; otherwise pMethods stays null, as
    // SQLite expects of a failed open.
    ours->file.pMethods = real(file)->pMethods ? &methods : nullptr;
    return opened;
  }

  // Version 3 carries the shared-memory and fetch entries; every entry forwards to the default
  // file system except the write.
  static constexpr sqlite3_io_methods methods = {
      3,
      [](sqlite3_file* f) { return realMethods(f).xClose(real(f)); },
      [](sqlite3_file* f, void* data, int size, sqlite3_int64 at) {
        return realMethods(f).xRead(real(f), data, size, at);
      },
      [](sqlite3_file* f, const void* data, int size, sqlite3_int64 at) {
        // Fails without touching the file, so nothing is half written.
        if (reinterpret_cast<File*>(f)->owner->full) return SQLITE_FULL;
        return realMethods(f).xWrite(real(f), data, size, at);
      },
      [](sqlite3_file* f, sqlite3_int64 size) { return realMethods(f).xTruncate(real(f), size); },
      [](sqlite3_file* f, int flags) { return realMethods(f).xSync(real(f), flags); },
      [](sqlite3_file* f, sqlite3_int64* size) { return realMethods(f).xFileSize(real(f), size); },
      [](sqlite3_file* f, int lock) { return realMethods(f).xLock(real(f), lock); },
      [](sqlite3_file* f, int lock) { return realMethods(f).xUnlock(real(f), lock); },
      [](sqlite3_file* f, int* reserved) { return realMethods(f).xCheckReservedLock(real(f), reserved); },
      [](sqlite3_file* f, int op, void* arg) { return realMethods(f).xFileControl(real(f), op, arg); },
      [](sqlite3_file* f) { return realMethods(f).xSectorSize(real(f)); },
      [](sqlite3_file* f) { return realMethods(f).xDeviceCharacteristics(real(f)); },
      [](sqlite3_file* f, int page, int size, int extend, void volatile** at) {
        return realMethods(f).xShmMap(real(f), page, size, extend, at);
      },
      [](sqlite3_file* f, int offset, int count, int flags) {
        return realMethods(f).xShmLock(real(f), offset, count, flags);
      },
      [](sqlite3_file* f) { realMethods(f).xShmBarrier(real(f)); },
      [](sqlite3_file* f, int remove) { return realMethods(f).xShmUnmap(real(f), remove); },
      [](sqlite3_file* f, sqlite3_int64 at, int size, void** data) {
        return realMethods(f).xFetch(real(f), at, size, data);
      },
      [](sqlite3_file* f, sqlite3_int64 at, void* data) { return realMethods(f).xUnfetch(real(f), at, data); },
  };

  sqlite3_vfs* const base_;
  sqlite3_vfs vfs_{};
};

// A disk that fills between the reserve's check and the write has no room
// either.
TEST(StoreRoutesReserveTest, ADiskThatFillsAllTheSameIs507) {
  // Declared before the hub so the hub's databases open through it, and destroyed after the hub
  // once they are closed.
  FullDiskFiles files;
  // A reserve of zero lets every change past the reserve's check, so only the write fails.
  RunningHub hub(RecordsReserve{0});
  ASSERT_TRUE(hub.store->publishWithID("w1", "<p>records</p>"));
  ASSERT_EQ(hub.admin("POST", "/admin/store/w1/notes", "1")->status, 200);

  files.full = true;
  for (const auto& route : recordRoutes("w1", "notes")) {
    // A read makes no write that could fail.
    if (route.method == std::string("GET")) continue;
    SCOPED_TRACE(std::string(route.method) + " " + route.path);
    auto answer = hub.admin(route.method, "/admin/store/" + route.path, route.body);
    EXPECT_EQ(answer->status, 507);
    EXPECT_EQ(answer->body, "The hub's disk is nearly full: free some space, then try again.\n");
  }
  files.full = false;
  EXPECT_EQ(hub.admin("POST", "/admin/store/w1/notes", "2")->status, 200);
  // Two records means the refused deletes changed nothing: the first record is still there beside
  // the new one.
  EXPECT_EQ(decodeJSON<StoreRecordsResult>(hub.admin("GET", "/admin/store/w1/notes")->body)->records.size(), 2u);
}

}  // namespace
}  // namespace dovel::test
