#include "DovelServer/Records/WidgetDataStore.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <string>

#include "DovelServer/Records/WidgetDataStoreBody.hpp"
#include "support/TemporaryFolder.hpp"

namespace dovel {
namespace {

namespace fs = std::filesystem;

class WidgetDataStoreTest : public ::testing::Test {
 protected:
  JSONValue body(int n) { return JSONValue(JSONValue::Object{{"n", JSONValue(n)}}); }
  std::vector<std::int64_t> ids(const std::vector<StoreRecord>& records) {
    std::vector<std::int64_t> result;
    for (const auto& record : records) result.push_back(record.id);
    return result;
  }

  // The records of the query's answer, read back from the JSON the hub sends.
  std::vector<StoreRecord> records(std::string_view widget, std::string_view collection, const StoreQuery& query) {
    auto answer = store_.query(at(widget, collection), query);
    if (!answer) throw std::runtime_error("the records were not read");
    auto decoded = decodeJSON<StoreRecordsResult>(answer->json);
    if (!decoded) throw std::runtime_error("the answer does not decode");
    return std::move(decoded->records);
  }

  // The collection's records as stored, read beside the store: each body
  // decoded (null when it does not decode), in the order asked.
  StoreRecordsResult storedRecords(const std::string& widget, const std::string& collection, bool ascending) {
    StoreRecordsResult stored;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open((folder_.path() / "store" / (widget + ".sqlite")).c_str(), &db), SQLITE_OK);
    sqlite3_stmt* select = nullptr;
    const std::string direction = ascending ? "ASC" : "DESC";
    const auto text =
        "SELECT id, body, ts FROM records WHERE collection=? ORDER BY ts " + direction + ", id " + direction;
    sqlite3_prepare_v2(db, text.c_str(), -1, &select, nullptr);
    sqlite3_bind_text(select, 1, collection.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(select) == SQLITE_ROW) {
      StoreRecord record{
          .id = sqlite3_column_int64(select, 0), .body = JSONValue(), .ts = sqlite3_column_double(select, 2)};
      const auto* body = reinterpret_cast<const char*>(sqlite3_column_text(select, 1));
      if (body) {
        if (auto decoded = JSONValue::fromData(std::string_view(body, sqlite3_column_bytes(select, 1))))
          record.body = std::move(*decoded);
      }
      stored.records.push_back(std::move(record));
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    return stored;
  }

  // Writes `count` records in one transaction beside the store's own
  // connection, so large collections are quick to set up.
  void fill(const std::string& widget, const std::string& collection, int count, double (*ts)(int)) {
    store_.query(at(widget, collection), {.limit = 1});  // creates the database
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((folder_.path() / "store" / (widget + ".sqlite")).c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO records(collection, body, ts) VALUES (?,?,?)", -1, &insert, nullptr);
    for (int i = 0; i < count; ++i) {
      const auto text = "{\"n\":" + std::to_string(i) + "}";
      sqlite3_bind_text(insert, 1, collection.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 2, text.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(insert, 3, ts(i));
      ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }

  // The collection of that widget and name, which the test knows to be valid.
  static RecordCollection at(std::string_view widget, std::string_view collection) {
    auto named = RecordCollection::named(widget, collection);
    if (!named) throw std::invalid_argument("not a record collection's name");
    return *named;
  }

  test::TemporaryFolder folder_;
  WidgetDataStore store_{folder_.path() / "store"};
};

TEST_F(WidgetDataStoreTest, BadNamesNameNoCollection) {
  for (const std::string& bad : std::vector<std::string>{"", "a.b", "a b", std::string(65, 'c')}) {
    EXPECT_FALSE(RecordCollection::named("w", bad)) << bad;
    EXPECT_FALSE(RecordCollection::named(bad, "c")) << bad;
  }
  // Widget ids that would leave the folder never reach the file system.
  for (const std::string bad : {"../escape", "/tmp/x", "..", "a/b"}) {
    EXPECT_FALSE(RecordCollection::named(bad, "c")) << bad;
    store_.drop(bad);
  }
  EXPECT_FALSE(fs::exists(folder_.path() / "escape.sqlite"));
}

TEST_F(WidgetDataStoreTest, InsertsAndReplacementsKeepTheFreeSpaceReserve) {
  ASSERT_TRUE(store_.put(at("w", "c"), body(1), 1));
  WidgetDataStore full(folder_.path() / "store", std::numeric_limits<std::uintmax_t>::max());
  EXPECT_EQ(full.put(at("w", "c"), body(2), 2).error(), RecordFailure::noRoom);
  EXPECT_EQ(full.put(at("new", "c"), body(2), 2).error(), RecordFailure::noRoom);
  EXPECT_EQ(full.update(at("w", "c"), 1, body(2), 2).error(), RecordFailure::noRoom);
  EXPECT_FALSE(fs::exists(folder_.path() / "store" / "new.sqlite"));
  // Deleting frees space.
  EXPECT_EQ(*full.deleteRecord(at("w", "c"), 1), 1);
  EXPECT_EQ(*full.clear(at("w", "c")), 0);
}

TEST_F(WidgetDataStoreTest, ADatabaseThatDoesNotOpenFailsEveryChange) {
  for (const char* widget : {"folder", "garbage"}) {
    SCOPED_TRACE(widget);
    const auto path = folder_.path() / "store" / (std::string(widget) + ".sqlite");
    if (widget == std::string("folder")) {
      fs::create_directories(path);
    } else {
      std::ofstream(path) << std::string(8192, 'x');
    }
    EXPECT_EQ(store_.put(at(widget, "c"), body(1), 1).error(), RecordFailure::failed);
    EXPECT_EQ(store_.update(at(widget, "c"), 1, body(1), 1).error(), RecordFailure::failed);
    EXPECT_EQ(store_.deleteRecord(at(widget, "c"), 1).error(), RecordFailure::failed);
    EXPECT_EQ(store_.clear(at(widget, "c")).error(), RecordFailure::failed);
    EXPECT_EQ(store_.query(at(widget, "c"), {}).error(), RecordFailure::failed);
  }
  EXPECT_EQ(store_.openDatabaseCount(), 0u);
}

// A read that meets a corrupt page partway gives no records at all, not
// those before the page.
TEST_F(WidgetDataStoreTest, AReadCutShortByACorruptPageFails) {
  const auto path = folder_.path() / "store" / "w.sqlite";
  {
    WidgetDataStore maker(folder_.path() / "store");
    ASSERT_TRUE(maker.clear(at("w", "c")));  // the database with its schema, closed again
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  for (int i = 0; i < 300; ++i) {
    const auto insert = "INSERT INTO records(collection, body, ts) VALUES ('c', '\"" + std::string(1000, 'a') +
                        "\"', " + std::to_string(i) + ")";
    ASSERT_EQ(sqlite3_exec(db, insert.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);  // the last connection: its journal goes into the file
  const auto size = fs::file_size(path);
  ASSERT_GT(size, 300u * 1000);
  {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(size / 2 / 4096 * 4096));
    file << std::string(4096, '\xff');
  }

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(store_.query(at("w", "c"), {.limit = 1000, .order = "asc"}).error(), RecordFailure::failed);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("records of widget w not read"), std::string::npos);
}

// An answer ends at the last whole record within the bound, in the asked
// order, and says so; asking again in ascending order from the last one's
// time goes on from there.
TEST_F(WidgetDataStoreTest, AnAnswerEndsAtTheLastWholeRecordWithinTheBound) {
  const JSONValue large(std::string(1 << 20, 'x'));
  const int count = static_cast<int>(WidgetDataStore::maxAnswerBytes >> 20) + 4;
  for (int i = 1; i <= count; ++i) ASSERT_TRUE(store_.put(at("w", "c"), large, 100 + i));
  auto idsOf = [](const std::string& answer) {
    std::vector<std::int64_t> result;
    const auto decoded = decodeJSON<StoreRecordsResult>(answer);
    for (const auto& record : decoded->records) result.push_back(record.id);
    return result;
  };

  auto first = store_.query(at("w", "c"), {.limit = 1000, .order = "asc"});
  ASSERT_TRUE(first);
  EXPECT_LE(first->json.size(), WidgetDataStore::maxAnswerBytes);
  EXPECT_GT(first->json.size() + (1 << 20), WidgetDataStore::maxAnswerBytes);  // the next would not fit
  EXPECT_TRUE(first->cut);
  EXPECT_TRUE(first->more);
  const auto taken = idsOf(first->json);
  ASSERT_LT(taken.size(), static_cast<std::size_t>(count));
  std::vector<std::int64_t> oldest(taken.size());
  std::iota(oldest.begin(), oldest.end(), 1);
  EXPECT_EQ(taken, oldest);

  std::vector<std::int64_t> rest(static_cast<std::size_t>(count) - taken.size() + 1);
  std::iota(rest.begin(), rest.end(), taken.back());
  const double lastTime = 100 + static_cast<double>(taken.back());
  const auto restAnswer = store_.query(at("w", "c"), {.limit = 1000, .since = lastTime, .order = "asc"});
  EXPECT_EQ(idsOf(restAnswer->json), rest);
  EXPECT_FALSE(restAnswer->cut);
  EXPECT_FALSE(restAnswer->more);

  std::vector<std::int64_t> newest(taken.size());
  std::iota(newest.rbegin(), newest.rend(), count - static_cast<std::int64_t>(taken.size()) + 1);
  const auto newestAnswer = store_.query(at("w", "c"), {.limit = 1000});
  EXPECT_EQ(idsOf(newestAnswer->json), newest);
  EXPECT_TRUE(newestAnswer->cut);
  EXPECT_TRUE(newestAnswer->more);
  // Ended by the count, with more beyond it.
  const auto counted = store_.query(at("w", "c"), {.limit = static_cast<std::int64_t>(taken.size())});
  EXPECT_FALSE(counted->cut);
  EXPECT_TRUE(counted->more);
}

TEST_F(WidgetDataStoreTest, PutQueryUpdateDelete) {
  auto first = store_.put(at("w", "log"), body(1), 10);
  auto second = store_.put(at("w", "log"), body(2), 20);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->ts, 10);
  EXPECT_GT(second->id, first->id);

  auto read = records("w", "log", {});
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].id, second->id);  // newest first by default
  EXPECT_EQ(read[0].body, body(2));

  auto updated = store_.update(at("w", "log"), first->id, body(9), 30);
  ASSERT_TRUE(updated);
  EXPECT_EQ(updated->id, first->id);
  EXPECT_EQ(updated->ts, 30);
  read = records("w", "log", {.order = "asc"});
  EXPECT_EQ(ids(read), (std::vector{second->id, first->id}));
  EXPECT_EQ(read[1].body, body(9));

  // An id from another collection is not this collection's record.
  auto other = store_.put(at("w", "other"), body(3), 40);
  EXPECT_EQ(store_.update(at("w", "log"), other->id, body(0), 50).error(), RecordFailure::notFound);
  EXPECT_EQ(store_.update(at("w", "log"), 999, body(0), 50).error(), RecordFailure::notFound);
  EXPECT_EQ(*store_.deleteRecord(at("w", "log"), other->id), 0);
  EXPECT_EQ(records("w", "other", {})[0].body, body(3));

  EXPECT_EQ(*store_.deleteRecord(at("w", "log"), first->id), 1);
  EXPECT_EQ(*store_.deleteRecord(at("w", "log"), first->id), 0);
  EXPECT_EQ(*store_.clear(at("w", "log")), 1);
  EXPECT_TRUE(records("w", "log", {}).empty());
  EXPECT_EQ(records("w", "other", {}).size(), 1u);
}

TEST_F(WidgetDataStoreTest, QueryLimitsOrderAndSince) {
  fill("w", "c", 1100, [](int i) { return 1000.0 + i / 2; });  // pairs share a ts
  // Whether more match is told by the records themselves, not by the count
  // asked for: an answer that holds exactly the rest says none remain.
  const struct {
    StoreQuery query;
    std::size_t count;
    bool more;
  } limits[] = {
      {{}, 100, true},
      {{.limit = 0}, 1, true},
      {{.limit = -5}, 1, true},
      {{.limit = 1}, 1, true},
      {{.limit = 2}, 2, true},
      {{.limit = 5000}, 1000, true},
      {{.limit = 2, .since = 1549}, 2, false},
      {{.limit = 1, .since = 1549}, 1, true},
      {{.limit = 1000, .since = 1050, .order = "asc"}, 1000, false},
      {{.limit = 1000, .since = 1049, .order = "asc"}, 1000, true},
  };
  for (const auto& c : limits) {
    SCOPED_TRACE(testing::Message() << c.query.limit.value_or(-99) << " since " << c.query.since.value_or(-1));
    auto answer = store_.query(at("w", "c"), c.query);
    ASSERT_TRUE(answer);
    EXPECT_EQ(decodeJSON<StoreRecordsResult>(answer->json)->records.size(), c.count);
    EXPECT_EQ(answer->more, c.more);
    EXPECT_FALSE(answer->cut);
  }

  auto descending = records("w", "c", {.limit = 4, .order = "ASC"});  // only "asc" ascends
  EXPECT_EQ(ids(descending), (std::vector<std::int64_t>{1100, 1099, 1098, 1097}));
  auto ascending = records("w", "c", {.limit = 4, .order = "asc"});
  EXPECT_EQ(ids(ascending), (std::vector<std::int64_t>{1, 2, 3, 4}));

  // `since` is inclusive: ts 1549 holds records 1099 and 1100.
  auto since = records("w", "c", {.since = 1549, .order = "asc"});
  EXPECT_EQ(ids(since), (std::vector<std::int64_t>{1099, 1100}));
  EXPECT_EQ(records("w", "c", {.since = 1548.5}).size(), 2u);
}

TEST_F(WidgetDataStoreTest, KeepsNewestFiveThousandPerCollection) {
  store_.put(at("w", "keep"), body(0), 1);
  fill("w", "c", 4999, [](int i) { return 100.0 + (i == 0 ? 0 : i); });
  ASSERT_TRUE(store_.put(at("w", "c"), body(5000), 6000));  // the 5,000th keeps everything
  EXPECT_EQ(records("w", "c", {.limit = 1, .order = "asc"})[0].body, body(0));
  // The 5,001st drops the oldest; of equal ts the lower id is older.
  auto tie = store_.put(at("w", "c"), body(-1), 100);
  ASSERT_TRUE(tie);
  auto oldest = records("w", "c", {.limit = 2, .order = "asc"});
  ASSERT_EQ(oldest.size(), 2u);
  EXPECT_EQ(oldest[0].id, tie->id);
  EXPECT_EQ(oldest[0].ts, 100);
  EXPECT_EQ(oldest[1].ts, 101);
  EXPECT_EQ(records("w", "keep", {}).size(), 1u);
}

TEST_F(WidgetDataStoreTest, BodyThatIsNotJSONReadsAsNull) {
  store_.put(at("w", "c"), body(1), 1);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((folder_.path() / "store" / "w.sqlite").c_str(), &db), SQLITE_OK);
  sqlite3_exec(db, "UPDATE records SET body='not json'", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  auto read = records("w", "c", {});
  ASSERT_EQ(read.size(), 1u);
  EXPECT_TRUE(read[0].body.isNull());
}

TEST_F(WidgetDataStoreTest, WidgetsAreSeparateAndDropRemovesFiles) {
  store_.put(at("a", "c"), body(1), 1);
  store_.put(at("b", "c"), body(2), 1);
  EXPECT_EQ(records("a", "c", {})[0].body, body(1));
  EXPECT_EQ(records("b", "c", {})[0].body, body(2));

  const auto base = folder_.path() / "store" / "a.sqlite";
  EXPECT_TRUE(fs::exists(base));
  EXPECT_TRUE(fs::exists(base.string() + "-wal"));  // WAL journal in use
  store_.drop("a");
  for (const char* suffix : {"", "-wal", "-shm"}) EXPECT_FALSE(fs::exists(base.string() + suffix)) << suffix;

  EXPECT_TRUE(records("a", "c", {}).empty());
  auto fresh = store_.put(at("a", "c"), body(3), 2);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->id, 1);
  EXPECT_EQ(records("b", "c", {}).size(), 1u);
}

// The answer text must be what encoding the decoded records gives, whether
// a body is handed through as stored or decoded and written again.
TEST_F(WidgetDataStoreTest, EncodedQueryMatchesEncodingTheRecords) {
  const std::string deep = std::string(100, '[') + std::string(100, ']');
  // As deep as a caller may send.
  const std::string atCap = std::string(256, '[') + std::string(256, ']');
  const std::string stored[] = {
      "{\"a\":1,\"b\":[true,false,null],\"c\":{\"d\":\"e\"}}",
      "{\"b\":1,\"a\":2}",
      "{\"a\":1,\"a\":2}",
      " {\"a\":1}",
      "{\"a\": 1}",
      "{\"a\":1.0}",
      "{\"a\":1e2}",
      "{\"a\":100}",
      "-0",
      "-0.0",
      "0.1",
      "1E+21",
      "1e+21",
      "1e21",
      "12345678901234567890",
      "9007199254740993",
      "123456789012345678901234567890",
      "1e400",
      "01",
      "\"\\u00e9\"",
      "\"\\u001f\"",
      "\"\\u001F\"",
      "\"\\u0009\"",
      "\"\\/\"",
      "\"\\n\\\"\\\\\"",
      "\"a\tb\"",
      "\"\xff\"",
      "\"\xc3\xa9\"",
      "{\"\\u0061\":1}",
      "{\"z\":2,\"\xc3\xa9\":1}",
      "{\"\xc3\xa9\":1,\"z\":2}",
      "[1,2,]",
      "not json",
      "",
      "true",
      "null",
      "{}",
      "[]",
      "[{}]",
      "{\"a\":{\"c\":1,\"b\":2}}",
      deep,
      "\"\xed\xa0\x80\"",
      // Surrogate escapes: a pair is one character, one alone no text.
      "\"\\ud83d\\ude00\"",
      "\"\\uD83D\\uDE00\"",
      "\"\\ud800\"",
      "{\"a\":\"\\ud800\"}",
      "\"\\udc00\"",
      "\"\\ude00\\ud83d\"",
      "\"\\ud800\\u0041\"",
      "\"\\ud800x\"",
      "[1,2] x",
      "100",
      "1000000",
      "0.001",
      "0.0001",
      "123456789012345",
      "1234567890123456",
      "9007199254740993.5",
      "21.50",
      "-21.5",
      "1.5e3",
      "0.5",
      "-0.5",
      "5e-324",
      "1.7976931348623157e+308",
      "-100",
      "120.5",
      "999999999999999",
      "1000000000000000",
      "99999999999999.5",
      "{x\":1}",
      "\"long enough for a word \xc3\xa9 and more\"",
      "\"long enough for a word\x01 and more\"",
      "{\"label\":\"a \\\"quoted\\\" word, at length\",\"n\":120,\"ok\":true}",
      atCap,
  };
  store_.query(at("w", "c"), {.limit = 1});  // creates the database
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((folder_.path() / "store" / "w.sqlite").c_str(), &db), SQLITE_OK);
  for (const auto& text : stored) {
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO records(collection, body, ts) VALUES ('c',?,1.5)", -1, &insert, nullptr);
    sqlite3_bind_text(insert, 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
    sqlite3_finalize(insert);
  }
  sqlite3_close(db);
  store_.put(at("w", "c"), JSONValue(JSONValue::Object{{"z", 1}, {"a", JSONValue::Array{"\x01", 0.1, -0.0}}}), 2);
  store_.put(at("w", "c"), JSONValue("line\nbreak \"quoted\" \xe2\x82\xac"), 3);

  for (const char* order : {"asc", "desc"}) {
    auto expected = encodeJSON(storedRecords("w", "c", order == std::string("asc")));
    ASSERT_TRUE(expected);
    EXPECT_EQ(store_.query(at("w", "c"), {.limit = 1000, .order = order})->json, *expected);
  }
}

// Bodies already answered are handed through unchecked only while nothing
// has written to the database since.
TEST_F(WidgetDataStoreTest, ABodyRewrittenByAnotherConnectionIsCheckedAgain) {
  const auto id = store_.put(at("w", "c"), JSONValue(JSONValue::Object{{"a", 1}}), 1)->id;
  ASSERT_EQ(store_.query(at("w", "c"), {})->json,
            "{\"records\":[{\"id\":" + std::to_string(id) + ",\"body\":{\"a\":1},\"ts\":1}]}");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((folder_.path() / "store" / "w.sqlite").c_str(), &db), SQLITE_OK);
  for (const char* rewritten : {"{ \"a\" : 2 }", "not json"}) {
    const std::string update = "UPDATE records SET body='" + std::string(rewritten) + "'";
    ASSERT_EQ(sqlite3_exec(db, update.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    auto expected = encodeJSON(storedRecords("w", "c", false));
    EXPECT_EQ(store_.query(at("w", "c"), {})->json, *expected) << rewritten;
    EXPECT_EQ(store_.query(at("w", "c"), {})->json, *expected) << rewritten << ", asked again";
  }
  sqlite3_close(db);
}

TEST_F(WidgetDataStoreTest, BodiesWeWriteAreRecognisedAsCompact) {
  const JSONValue values[] = {
      JSONValue(JSONValue::Object{{"label", "reading"}, {"n", 7}, {"ok", true}, {"value", 21.5}}),
      JSONValue(JSONValue::Array{1e21, 1e-7, -0.0, 123456789.125, nullptr, "\t\x1f\"\\/", "\xf0\x9f\x90\xa6"}),
      JSONValue(JSONValue::Object{{"", 1}, {"b", JSONValue::Object{{"c", JSONValue::Array{}}}}}),
  };
  for (const auto& value : values) EXPECT_TRUE(isCompactForm(*value.encoded())) << *value.encoded();
}

TEST_F(WidgetDataStoreTest, OpenDatabasesStayBoundedAcrossManyWidgets) {
  auto descriptors = [] { return std::distance(fs::directory_iterator("/proc/self/fd"), {}); };
  const auto before = descriptors();
  for (int i = 0; i < 80; ++i) {
    const auto widget = "w" + std::to_string(i);
    ASSERT_TRUE(store_.put(at(widget, "c"), body(i), i)) << widget;
    ASSERT_EQ(records(widget, "c", {}).size(), 1u) << widget;
  }
  EXPECT_EQ(store_.openDatabaseCount(), WidgetDataStore::maxOpenDatabases);
  // A database, its WAL and its index at most, for each one kept open.
  EXPECT_LE(descriptors() - before, static_cast<long>(3 * WidgetDataStore::maxOpenDatabases));
  // Closed ones open again with everything in them.
  for (int i = 0; i < 80; i += 13) {
    const auto widget = "w" + std::to_string(i);
    auto read = records(widget, "c", {});
    ASSERT_EQ(read.size(), 1u) << widget;
    EXPECT_EQ(read[0].body, body(i));
    EXPECT_EQ(store_.update(at(widget, "c"), read[0].id, body(i + 1), 500)->id, read[0].id);
    EXPECT_EQ(*store_.deleteRecord(at(widget, "c"), read[0].id), 1);
  }
  EXPECT_EQ(store_.openDatabaseCount(), WidgetDataStore::maxOpenDatabases);
}

}  // namespace
}  // namespace dovel
