// Record inserts and queries through WidgetDataStore, against the SQLite C
// API running the same statements on a database of the same schema and
// pragmas (WAL journal, default synchronous). DOVEL_BENCH_DIR names the
// folder for the databases (a fresh folder under /tmp otherwise).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "DovelServer/Records/WidgetDataStore.hpp"

namespace {

namespace fs = std::filesystem;
using dovel::JSONValue;
using dovel::RecordCollection;
using dovel::WidgetDataStore;

constexpr std::int64_t queryRows = 100;
constexpr int prefilled = 1000;

fs::path benchFolder() {
  static const fs::path folder = [] {
    if (const char* dir = std::getenv("DOVEL_BENCH_DIR"); dir && *dir) return fs::path(dir);
    std::string pattern = (fs::temp_directory_path() / "dovel-record-bench-XXXXXX").string();
    return fs::path(mkdtemp(pattern.data()));
  }();
  return folder;
}

// Members in the order the store writes them, so that prefilled records
// look as records the store wrote itself.
std::string bodyText(std::int64_t i) {
  return "{\"label\":\"reading\",\"n\":" + std::to_string(i) + ",\"ok\":true,\"value\":21.5}";
}

JSONValue body(std::int64_t i) { return *JSONValue::fromData(bodyText(i)); }

// The reference: the store's schema and statements, prepared once.
class Reference {
 public:
  explicit Reference(const fs::path& path, bool fresh = true) {
    if (fresh) fs::remove(path);
    sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    sqlite3_exec(db_, "PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr);
    sqlite3_exec(db_,
                 "CREATE TABLE IF NOT EXISTS records(id INTEGER PRIMARY KEY AUTOINCREMENT, collection TEXT NOT "
                 "NULL, body TEXT NOT NULL, ts REAL NOT NULL);"
                 "CREATE INDEX IF NOT EXISTS idx_records_coll_ts ON records(collection, ts);",
                 nullptr, nullptr, nullptr);
    prepare("INSERT INTO records(collection, body, ts) VALUES (?,?,?)", &insert_);
    prepare(
        "DELETE FROM records WHERE collection=? AND id IN (SELECT id FROM records WHERE collection=? "
        "ORDER BY ts DESC, id DESC LIMIT -1 OFFSET ?)",
        &prune_);
    prepare("SELECT id, body, ts FROM records WHERE collection=? ORDER BY ts DESC, id DESC LIMIT ?", &select_);
  }
  ~Reference() {
    for (auto* statement : {insert_, prune_, select_}) sqlite3_finalize(statement);
    sqlite3_close_v2(db_);
  }

  // Fills the collection in one transaction, so that setting up costs no
  // commit per record.
  void prefill(std::string_view collection, int count) {
    sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 0; i < count; ++i) put(collection, bodyText(i), i);
    sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  }

  bool put(std::string_view collection, const std::string& text, double now) {
    sqlite3_reset(insert_);
    sqlite3_bind_text(insert_, 1, collection.data(), static_cast<int>(collection.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert_, 2, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    sqlite3_bind_double(insert_, 3, now);
    if (sqlite3_step(insert_) != SQLITE_DONE) return false;
    sqlite3_reset(prune_);
    sqlite3_bind_text(prune_, 1, collection.data(), static_cast<int>(collection.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(prune_, 2, collection.data(), static_cast<int>(collection.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(prune_, 3, WidgetDataStore::recordsPerCollection);
    sqlite3_step(prune_);
    return true;
  }

  std::int64_t query(std::string_view collection, std::int64_t limit) {
    sqlite3_reset(select_);
    sqlite3_bind_text(select_, 1, collection.data(), static_cast<int>(collection.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(select_, 2, limit);
    std::int64_t rows = 0;
    while (sqlite3_step(select_) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_int64(select_, 0));
      benchmark::DoNotOptimize(sqlite3_column_text(select_, 1));
      benchmark::DoNotOptimize(sqlite3_column_double(select_, 2));
      ++rows;
    }
    return rows;
  }

 private:
  void prepare(const char* sql, sqlite3_stmt** statement) { sqlite3_prepare_v2(db_, sql, -1, statement, nullptr); }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* prune_ = nullptr;
  sqlite3_stmt* select_ = nullptr;
};

void storeInsert(benchmark::State& state) {
  WidgetDataStore store(benchFolder() / "store-insert");
  store.drop("bench");
  std::int64_t i = 0;
  for (auto _ : state) {
    if (!store.put(*RecordCollection::named("bench", "readings"), body(i), static_cast<double>(i))) {
      state.SkipWithError("put failed");
    }
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}

void sqliteInsert(benchmark::State& state) {
  Reference reference(benchFolder() / "sqlite-insert.sqlite");
  std::int64_t i = 0;
  for (auto _ : state) {
    if (!reference.put("readings", bodyText(i), static_cast<double>(i))) state.SkipWithError("insert failed");
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}

void storeQuery(benchmark::State& state) {
  WidgetDataStore store(benchFolder() / "store-query");
  store.drop("bench");
  // The filling connection stays open, as the reference's does: its records
  // stay in the WAL, and both read the same kind of database.
  Reference filler(benchFolder() / "store-query" / "bench.sqlite");
  filler.prefill("readings", prefilled);
  // What the query routes answer with: the records as JSON text.
  for (auto _ : state) {
    // Named for each query, as the query route does.
    auto answer = store.query(*RecordCollection::named("bench", "readings"), {.limit = queryRows});
    if (!answer || answer->json.size() < queryRows * 60) state.SkipWithError("short query");
    benchmark::DoNotOptimize(answer->json.data());
  }
  state.SetItemsProcessed(state.iterations());
}

void sqliteQuery(benchmark::State& state) {
  Reference reference(benchFolder() / "sqlite-query.sqlite");
  reference.prefill("readings", prefilled);
  for (auto _ : state) {
    if (reference.query("readings", queryRows) != queryRows) state.SkipWithError("short query");
  }
  state.SetItemsProcessed(state.iterations());
}

// Commits wait for the disk, so wall time is the figure.
BENCHMARK(storeInsert)->MinTime(2.0)->UseRealTime();
BENCHMARK(sqliteInsert)->MinTime(2.0)->UseRealTime();
BENCHMARK(storeQuery)->MinTime(1.0)->UseRealTime();
BENCHMARK(sqliteQuery)->MinTime(1.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
