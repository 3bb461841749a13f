#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DovelKit/JSON/JSONValue.hpp"
#include "DovelKit/Models/StoreRecord.hpp"
#include "DovelServer/Records/EncodedRows.hpp"
#include "DovelServer/Records/RecordFailure.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace dovel {

// A widget id and a collection name that obey the hub's name rule (isValidRecordName):
// checked once, where a request comes in, and trusted by every operation
// that takes it.
class RecordCollection {
 public:
  // Absent when either name breaks the rule.
  static std::optional<RecordCollection> named(std::string_view widgetId, std::string_view collection);

  [[nodiscard]] const std::string& widgetId() const { return widgetId_; }
  [[nodiscard]] const std::string& name() const { return name_; }

 private:
  RecordCollection(std::string widgetId, std::string name) : widgetId_(std::move(widgetId)), name_(std::move(name)) {}

  std::string widgetId_;
  std::string name_;
};

// A query's answer as the JSON of a StoreRecordsResult. `cut`: it ended
// early, at the last whole record within WidgetDataStore::maxAnswerBytes.
// `more`: records beyond it match the query (always so when cut).
struct EncodedRecords {
  std::string json;
  bool cut = false;
  bool more = false;
};

// Named record collections of each widget: one SQLite database per widget
// (`<widgetId>.sqlite`, WAL journal) in one folder. A change that does not
// happen reports why and leaves the database unchanged; a read that cannot
// be carried out to its end reports failed, never part of the records.
// Failures are logged. Inserts and replacements are refused while the
// folder's free space is under a reserve, so that a full store cannot keep
// the hub's other files from being saved; a disk that fills all the same
// reports noRoom too. At most maxOpenDatabases databases stay open, the
// least recently used are closed (callers can name any number of widgets).
// Which widgets may have records is the caller's to check.
// Thread-safe: each public operation holds mutex_ to its end and calls no
// other service.
class WidgetDataStore {
 public:
  static constexpr std::int64_t recordsPerCollection = 5000;
  static constexpr std::size_t maxOpenDatabases = 32;
  static constexpr std::uintmax_t defaultFreeSpaceReserve = std::uintmax_t{64} << 20;
  // What one query answer may hold: it ends before the record that would
  // take it past this, so that a few answers waiting for slow readers hold
  // some tens of MiB at most. The first record always goes in.
  static constexpr std::size_t maxAnswerBytes = std::size_t{8} << 20;

  // Creates `directory` with its parents if missing; a failure shows later
  // as databases that do not open. Inserts and replacements need
  // `freeSpaceReserve` bytes free on the directory's file system.
  explicit WidgetDataStore(std::filesystem::path directory, std::uintmax_t freeSpaceReserve = defaultFreeSpaceReserve);
  ~WidgetDataStore();
  WidgetDataStore(const WidgetDataStore&) = delete;
  WidgetDataStore& operator=(const WidgetDataStore&) = delete;

  // Appends a record stamped `now`, then keeps the collection's newest 5,000.
  // badBody, noRoom or failed otherwise.
  RecordResult<StorePutResult> put(const RecordCollection& collection, const JSONValue& body, double now);
  // Replaces the body of record `recordId` of that collection and stamps it
  // `now`; notFound when no such record is in that collection, else as put.
  RecordResult<StorePutResult> update(const RecordCollection& collection, std::int64_t recordId, const JSONValue& body,
                                      double now);
  // Records with ts >= `since`, newest first unless `order` is exactly
  // "asc", as the JSON of a StoreRecordsResult; `limit` defaults to
  // StoreQuery::defaultLimit and is held between 1 and StoreQuery::maxLimit.
  // They end early, at the last whole record within maxAnswerBytes. One
  // record beyond the answer is looked for, so that the answer says whether
  // more match. Bodies go out as they were sent, numbers and member order
  // kept; those stored compact without decoding. failed when the read cannot be carried out, or when the answer
  // cannot be encoded (a stored number not finite).
  RecordResult<EncodedRecords> query(const RecordCollection& collection, const StoreQuery& query);
  // Returns how many records were deleted (0 or 1); failed (noRoom on a
  // full disk) otherwise.
  RecordResult<std::int64_t> deleteRecord(const RecordCollection& collection, std::int64_t recordId);
  // Deletes the whole collection; returns how many records it held, or
  // fails as deleteRecord.
  RecordResult<std::int64_t> clear(const RecordCollection& collection);

  // How many databases are open now.
  std::size_t openDatabaseCount();
  // Closes the widget's database and removes its file and journal files.
  void drop(std::string_view widgetId);

 private:
  // The fixed statements the store runs; each open database prepares each
  // one once, on first use.
  enum class Sql : std::size_t {
    insert,
    prune,
    update,
    newest,
    oldest,
    newestSince,
    oldestSince,
    deleteRecord,
    clear,
  };
  static constexpr std::size_t sqlCount = 9;

  // One open database with its statements, kept prepared between calls.
  struct OpenDatabase {
    sqlite3* db = nullptr;
    std::array<sqlite3_stmt*, sqlCount> statements{};  // by Sql; null until first use
    std::uint64_t lastUse = 0;
    EncodedRows encodedRows;
  };
  class Statement;

  // The widget's database, opened when it is not open: noRoom when the
  // disk is full, else failed (logged) when it does not open.
  RecordResult<OpenDatabase*> openDatabaseLocked(const std::string& widgetId);  // requires mutex_
  // The widget's database for a change: noRoom for a change that `adds`
  // while the folder is short of space, else as openDatabaseLocked.
  RecordResult<OpenDatabase*> changeDatabaseLocked(const RecordCollection& collection,
                                                   bool adds);  // requires mutex_
  // Whether the directory's file system has less than the reserve free;
  // false when that cannot be told.
  bool isShortOfSpace() const;
  void closeLocked(std::map<std::string, OpenDatabase, std::less<>>::iterator open);  // requires mutex_
  // Why the rows of an answer end where they do.
  enum class AnswerEnd {
    all,    // every row that matches is in
    count,  // the asked count is in, and more match
    bound,  // the next row would take the answer past maxAnswerBytes
  };
  // Runs the query's SELECT and calls `row` with each row of the answer,
  // read once, and its database; where they ended, else why the read failed
  // (logged). `row` returns false for a time stamp that is not finite.
  template <class Row>
  RecordResult<AnswerEnd> selectLocked(const RecordCollection& collection, const StoreQuery& query,
                                       Row&& row);  // requires mutex_

  std::filesystem::path databasePath(std::string_view widgetId) const;

  const std::filesystem::path directory_;
  const std::uintmax_t freeSpaceReserve_;
  std::mutex mutex_;
  // State below is protected by mutex_.
  std::map<std::string, OpenDatabase, std::less<>> handles_;
  std::uint64_t uses_ = 0;
};

}  // namespace dovel
