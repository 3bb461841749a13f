#include "DovelServer/Records/WidgetDataStore.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <system_error>

#include "DovelKit/JSON/JSONWriter.hpp"
#include "DovelKit/Protocol/RecordNames.hpp"
#include "DovelServer/Base/HubLog.hpp"
#include "DovelServer/Records/WidgetDataStoreBody.hpp"

namespace dovel {
namespace {

constexpr std::string_view schema =
    "CREATE TABLE IF NOT EXISTS records(\n"
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "  collection TEXT NOT NULL,\n"
    "  body TEXT NOT NULL,\n"
    "  ts REAL NOT NULL\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_records_coll_ts ON records(collection, ts);";

// The text a body was sent as, compacted; a body made in code is written.
std::optional<std::string> encodedBody(const JSONValue& body) {
  auto text = body.encoded();
  if (!text) return std::nullopt;
  return std::move(*text);
}

// Logs why the widget's records could not be `done` (changed, read),
// SQLite's last error on `db`: no room when the disk is full, failed
// otherwise.
RecordFailure loggedFailure(std::string_view widgetId, sqlite3* db, std::string_view done = "changed") {
  hubLog().error("records of widget " + std::string(widgetId) + " not " + std::string(done) + ": " +
                 sqlite3_errmsg(db));
  return (sqlite3_errcode(db) & 0xff) == SQLITE_FULL ? RecordFailure::noRoom : RecordFailure::failed;
}

// What a record adds to an answer besides its body, at most: the id, the
// time stamp and the member names around them.
constexpr std::size_t recordFrameBytes = 64;

// The version of the database that the connection's open read sees.
std::optional<std::uint32_t> dataVersion(sqlite3* db) {
  unsigned int version = 0;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_DATA_VERSION, &version) != SQLITE_OK) return std::nullopt;
  return version;
}

// One row of a query, each column read once.
struct RecordRow {
  std::int64_t id;
  const char* body;  // null for a NULL body
  std::size_t bodyBytes;
  double ts;
};

// Appends the body of record `id`: as stored when in the compact form bodies
// are stored in, else decoded and written compact again (null when it does
// not decode).
void appendBody(std::string& out, const char* text, std::size_t bytes, std::int64_t id, EncodedRows& encodedRows) {
  if (!text) {
    out += "null";
    return;
  }
  const std::string_view body(text, bytes);
  if (encodedRows.contains(id)) {
    out += body;
    return;
  }
  if (isCompactForm(body)) {
    encodedRows.insert(id);
    out += body;
    return;
  }
  auto decoded = JSONValue::fromData(body);
  auto encoded = decoded ? decoded->encoded() : std::string("null");
  out += encoded ? *encoded : "null";
}

// Copies a literal; its size is known here, so no call is made.
template <std::size_t size>
char* put(char* at, const char (&text)[size]) {
  std::memcpy(at, text, size - 1);
  return at + size - 1;
}

// Appends one row as the record coder writes a StoreRecord (members in its
// order, numbers as JSONWriter writes them), after a comma unless it comes
// first; false when the time stamp is not a finite number. What surrounds
// the body goes in as one piece before and one after it.
bool appendRecord(std::string& out, const RecordRow& row, bool first, EncodedRows& encodedRows) {
  const double ts = row.ts;
  if (!std::isfinite(ts)) return false;
  const std::int64_t id = row.id;
  char head[40];
  char* at = head;
  if (!first) *at++ = ',';
  at = put(at, "{\"id\":");
  at = std::to_chars(at, head + sizeof head, id).ptr;
  at = put(at, ",\"body\":");
  out.append(head, at);
  appendBody(out, row.body, row.bodyBytes, id, encodedRows);
  char tail[8 + maxJSONNumberSize];
  at = writeJSONNumber(put(tail, ",\"ts\":"), ts);
  *at++ = '}';
  out.append(tail, at);
  return true;
}

// The texts of WidgetDataStore::Sql, in its order. Fixed texts: the
// caller's text never reaches the SQL.
constexpr std::array<std::string_view, 9> sqlTexts = {
    "INSERT INTO records(collection, body, ts) VALUES (?,?,?)",
    // Keep the newest records; of equal time stamps the lower id goes first.
    "DELETE FROM records WHERE collection=? AND id IN (SELECT id FROM records WHERE collection=? ORDER BY ts DESC, "
    "id DESC LIMIT -1 OFFSET ?)",
    "UPDATE records SET body=?, ts=? WHERE id=? AND collection=?",
    "SELECT id, body, ts FROM records WHERE collection=? ORDER BY ts DESC, id DESC LIMIT ?",
    "SELECT id, body, ts FROM records WHERE collection=? ORDER BY ts ASC, id ASC LIMIT ?",
    "SELECT id, body, ts FROM records WHERE collection=? AND ts>=? ORDER BY ts DESC, id DESC LIMIT ?",
    "SELECT id, body, ts FROM records WHERE collection=? AND ts>=? ORDER BY ts ASC, id ASC LIMIT ?",
    "DELETE FROM records WHERE id=? AND collection=?",
    "DELETE FROM records WHERE collection=?",
};

}  // namespace

// A statement from the database's cache, prepared on first use; reset on
// every path out, so that it holds no lock and no binding between calls.
class WidgetDataStore::Statement {
  static_assert(sqlTexts.size() == sqlCount);

 public:
  Statement(OpenDatabase& open, Sql sql) : statement_(open.statements[static_cast<std::size_t>(sql)]) {
    if (statement_) return;
    const auto text = sqlTexts[static_cast<std::size_t>(sql)];
    if (sqlite3_prepare_v3(open.db, text.data(), static_cast<int>(text.size()), SQLITE_PREPARE_PERSISTENT, &statement_,
                           nullptr) != SQLITE_OK) {
      sqlite3_finalize(statement_);
      statement_ = nullptr;
      return;
    }
    open.statements[static_cast<std::size_t>(sql)] = statement_;
  }
  ~Statement() {
    if (!statement_) return;
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  explicit operator bool() const { return statement_ != nullptr; }
  sqlite3_stmt* get() const { return statement_; }

  bool bindText(int index, std::string_view text) {
    return sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) ==
           SQLITE_OK;
  }
  bool bindDouble(int index, double value) { return sqlite3_bind_double(statement_, index, value) == SQLITE_OK; }
  bool bindInt64(int index, std::int64_t value) { return sqlite3_bind_int64(statement_, index, value) == SQLITE_OK; }
  int step() { return sqlite3_step(statement_); }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

std::optional<RecordCollection> RecordCollection::named(std::string_view widgetId, std::string_view collection) {
  if (!isValidRecordName(widgetId) || !isValidRecordName(collection)) return std::nullopt;
  return RecordCollection(std::string(widgetId), std::string(collection));
}

WidgetDataStore::WidgetDataStore(std::filesystem::path directory, std::uintmax_t freeSpaceReserve)
    : directory_(std::move(directory)), freeSpaceReserve_(freeSpaceReserve) {
  std::error_code error;
  std::filesystem::create_directories(directory_, error);
}

WidgetDataStore::~WidgetDataStore() {
  while (!handles_.empty()) closeLocked(handles_.begin());
}

std::filesystem::path WidgetDataStore::databasePath(std::string_view widgetId) const {
  return directory_ / (std::string(widgetId) + ".sqlite");
}

RecordResult<WidgetDataStore::OpenDatabase*> WidgetDataStore::openDatabaseLocked(const std::string& widgetId) {
  if (auto found = handles_.find(widgetId); found != handles_.end()) {
    found->second.lastUse = ++uses_;
    return &found->second;
  }

  sqlite3* db = nullptr;
  const auto path = databasePath(widgetId).string();
  // mutex_ already keeps each connection to one thread at a time, so SQLite's
  // own lock around every call (each column read included) is left out.
  const bool opened =
      sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) ==
      SQLITE_OK;
  if (opened) sqlite3_exec(db, "PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr);
  // A file that takes no schema (not a database, unreadable) is no database.
  if (!opened || sqlite3_exec(db, std::string(schema).c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    hubLog().error("records of widget " + widgetId + " do not open: " + (db ? sqlite3_errmsg(db) : "out of memory"));
    const bool full = db && (sqlite3_errcode(db) & 0xff) == SQLITE_FULL;
    sqlite3_close_v2(db);
    return full ? RecordFailure::noRoom : RecordFailure::failed;
  }
  // Each open database holds up to three descriptors (file, WAL, index).
  if (handles_.size() >= maxOpenDatabases) {
    auto oldest = std::min_element(handles_.begin(), handles_.end(),
                                   [](const auto& a, const auto& b) { return a.second.lastUse < b.second.lastUse; });
    closeLocked(oldest);
  }
  auto& open = handles_[widgetId];
  open.db = db;
  open.lastUse = ++uses_;
  return &open;
}

void WidgetDataStore::closeLocked(std::map<std::string, OpenDatabase, std::less<>>::iterator open) {
  for (auto* statement : open->second.statements) sqlite3_finalize(statement);
  sqlite3_close_v2(open->second.db);
  handles_.erase(open);
}

RecordResult<WidgetDataStore::OpenDatabase*> WidgetDataStore::changeDatabaseLocked(const RecordCollection& collection,
                                                                                   bool adds) {
  if (adds && isShortOfSpace()) return RecordFailure::noRoom;
  return openDatabaseLocked(collection.widgetId());
}

bool WidgetDataStore::isShortOfSpace() const {
  std::error_code error;
  const auto space = std::filesystem::space(directory_, error);
  return !error && space.available < freeSpaceReserve_;
}

std::size_t WidgetDataStore::openDatabaseCount() {
  std::lock_guard lock(mutex_);
  return handles_.size();
}

RecordResult<StorePutResult> WidgetDataStore::put(const RecordCollection& collection, const JSONValue& body,
                                                  double now) {
  std::lock_guard lock(mutex_);
  auto text = encodedBody(body);
  if (!text) return RecordFailure::badBody;
  auto open = changeDatabaseLocked(collection, true);
  if (!open) return open.error();
  auto* db = (*open)->db;

  Statement insert(**open, Sql::insert);
  if (!insert || !insert.bindText(1, collection.name()) || !insert.bindText(2, *text) || !insert.bindDouble(3, now) ||
      insert.step() != SQLITE_DONE) {
    return loggedFailure(collection.widgetId(), db);
  }
  const std::int64_t id = sqlite3_last_insert_rowid(db);

  Statement prune(**open, Sql::prune);
  if (prune && prune.bindText(1, collection.name()) && prune.bindText(2, collection.name()) &&
      prune.bindInt64(3, recordsPerCollection)) {
    prune.step();
  }
  return StorePutResult{id, now};
}

RecordResult<StorePutResult> WidgetDataStore::update(const RecordCollection& collection, std::int64_t recordId,
                                                     const JSONValue& body, double now) {
  std::lock_guard lock(mutex_);
  auto text = encodedBody(body);
  if (!text) return RecordFailure::badBody;
  auto open = changeDatabaseLocked(collection, true);
  if (!open) return open.error();

  Statement statement(**open, Sql::update);
  if (!statement || !statement.bindText(1, *text) || !statement.bindDouble(2, now) ||
      !statement.bindInt64(3, recordId) || !statement.bindText(4, collection.name()) ||
      statement.step() != SQLITE_DONE) {
    return loggedFailure(collection.widgetId(), (*open)->db);
  }
  if (sqlite3_changes((*open)->db) < 1) return RecordFailure::notFound;
  return StorePutResult{recordId, now};
}

template <class Row>
RecordResult<WidgetDataStore::AnswerEnd> WidgetDataStore::selectLocked(const RecordCollection& collection,
                                                                       const StoreQuery& query, Row&& row) {
  auto open = openDatabaseLocked(collection.widgetId());
  if (!open) return open.error();
  auto& database = **open;

  const std::int64_t count = query.count();
  const auto& since = query.since;
  const bool ascending = query.order == "asc";
  Statement select(database,
                   since ? (ascending ? Sql::oldestSince : Sql::newestSince) : (ascending ? Sql::oldest : Sql::newest));
  int next = 2;
  // One row beyond the count tells whether more match.
  if (!select || !select.bindText(1, collection.name()) || (since && !select.bindDouble(next++, *since)) ||
      !select.bindInt64(next, count + 1)) {
    return loggedFailure(collection.widgetId(), database.db, "read");
  }
  sqlite3_stmt* statement = select.get();
  // Counted from what is stored, so that every form of the answer holds
  // the same records; the first always goes in.
  std::size_t answerBytes = 0;
  std::size_t limitBytes = std::numeric_limits<std::size_t>::max();
  std::int64_t taken = 0;
  int step = SQLITE_ROW;
  while ((step = select.step()) == SQLITE_ROW) {
    if (taken == count) return AnswerEnd::count;
    const auto* body = reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
    const RecordRow record{sqlite3_column_int64(statement, 0), body,
                           static_cast<std::size_t>(sqlite3_column_bytes(statement, 1)),
                           sqlite3_column_double(statement, 2)};
    answerBytes += record.bodyBytes + recordFrameBytes;
    if (answerBytes > limitBytes) return AnswerEnd::bound;
    limitBytes = maxAnswerBytes;
    ++taken;
    if (!row(record, database)) break;
  }
  if (step == SQLITE_ROW) {
    hubLog().error("records of widget " + collection.widgetId() + " not read: a stored number is not finite");
    return RecordFailure::failed;
  }
  // A read cut short (a corrupt page, an I/O error) is no answer.
  if (step != SQLITE_DONE) return loggedFailure(collection.widgetId(), database.db, "read");
  return AnswerEnd::all;
}

RecordResult<EncodedRecords> WidgetDataStore::query(const RecordCollection& collection, const StoreQuery& query) {
  std::lock_guard lock(mutex_);
  // Written as the record coder writes a StoreRecordsResult, without a
  // value tree in between.
  EncodedRecords answer;
  auto& out = answer.json;
  // A hundred usual records fit without growing.
  out.reserve(16384);
  out = "{\"records\":[";
  bool first = true;
  auto read = selectLocked(collection, query, [&out, &first](const RecordRow& row, OpenDatabase& open) {
    // Asked while the read is open, so that the version is that of the rows read.
    if (first) open.encodedRows.atVersion(dataVersion(open.db));
    const bool finite = appendRecord(out, row, first, open.encodedRows);
    first = false;
    return finite;
  });
  if (!read) return read.error();
  out += "]}";
  answer.cut = *read == AnswerEnd::bound;
  answer.more = *read != AnswerEnd::all;
  return answer;
}

RecordResult<std::int64_t> WidgetDataStore::deleteRecord(const RecordCollection& collection, std::int64_t recordId) {
  std::lock_guard lock(mutex_);
  auto open = changeDatabaseLocked(collection, false);
  if (!open) return open.error();
  Statement statement(**open, Sql::deleteRecord);
  if (!statement || !statement.bindInt64(1, recordId) || !statement.bindText(2, collection.name()) ||
      statement.step() != SQLITE_DONE) {
    return loggedFailure(collection.widgetId(), (*open)->db);
  }
  return std::int64_t{sqlite3_changes((*open)->db)};
}

RecordResult<std::int64_t> WidgetDataStore::clear(const RecordCollection& collection) {
  std::lock_guard lock(mutex_);
  auto open = changeDatabaseLocked(collection, false);
  if (!open) return open.error();
  Statement statement(**open, Sql::clear);
  if (!statement || !statement.bindText(1, collection.name()) || statement.step() != SQLITE_DONE) {
    return loggedFailure(collection.widgetId(), (*open)->db);
  }
  return std::int64_t{sqlite3_changes((*open)->db)};
}

void WidgetDataStore::drop(std::string_view widgetId) {
  std::lock_guard lock(mutex_);
  if (auto found = handles_.find(widgetId); found != handles_.end()) closeLocked(found);
  if (!isValidRecordName(widgetId)) return;
  const auto database = databasePath(widgetId);
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::error_code ignored;
    std::filesystem::remove(database.string() + suffix, ignored);
  }
}

}  // namespace dovel
