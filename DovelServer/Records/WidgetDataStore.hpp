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

struct sqlite3;
struct sqlite3_stmt;

namespace dovel {

// Named record collections of each widget: one SQLite database per widget
// (`<widgetId>.sqlite`, WAL journal) in one folder. Failures are absent
// results, 0 or empty lists and leave the database unchanged. At most
// maxOpenDatabases databases stay open, the least recently used are closed
// (callers can name any number of widgets).
// Thread-safe: each public operation holds mutex_ to its end and calls no
// other service.
class WidgetDataStore {
 public:
  static constexpr std::int64_t recordsPerCollection = 5000;
  static constexpr std::int64_t defaultQueryLimit = 100;
  static constexpr std::int64_t maxQueryLimit = 1000;
  static constexpr std::size_t maxOpenDatabases = 32;

  // Creates `directory` with its parents if missing; a failure shows later
  // as databases that do not open.
  explicit WidgetDataStore(std::filesystem::path directory);
  ~WidgetDataStore();
  WidgetDataStore(const WidgetDataStore&) = delete;
  WidgetDataStore& operator=(const WidgetDataStore&) = delete;

  // The rule for widget ids and collection names: 1 to 64 characters
  // (grapheme clusters), each a Unicode letter or number, "_" or "-". It
  // keeps every name a plain file name.
  static bool isValidName(std::string_view name);

  // Appends a record stamped `now`, then keeps the collection's newest 5,000.
  std::optional<StorePutResult> put(std::string_view widgetId, std::string_view collection, const JSONValue& body,
                                    double now);
  // Replaces the body of record `recordId` of that collection and stamps it
  // `now`; absent when no such record is in that collection.
  std::optional<StorePutResult> update(std::string_view widgetId, std::string_view collection, std::int64_t recordId,
                                       const JSONValue& body, double now);
  // Records with ts >= `since`, newest first unless `order` is exactly
  // "asc"; `limit` defaults to 100 and is held between 1 and 1,000.
  std::vector<StoreRecord> query(std::string_view widgetId, std::string_view collection, const StoreQuery& query);
  // The same records as query, as the JSON of a StoreRecordsResult; bodies
  // stored in the form we write go out as stored, without decoding. Absent
  // when the answer cannot be encoded (a stored number not finite).
  std::optional<std::string> queryEncoded(std::string_view widgetId, std::string_view collection,
                                          const StoreQuery& query);
  // How many databases are open now.
  std::size_t openDatabaseCount();
  // Returns how many records were deleted (0 or 1).
  std::int64_t deleteRecord(std::string_view widgetId, std::string_view collection, std::int64_t recordId);
  // Deletes the whole collection; returns how many records it held.
  std::int64_t clear(std::string_view widgetId, std::string_view collection);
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

  OpenDatabase* openDatabaseLocked(std::string_view widgetId);  // requires mutex_
  // The widget's database when the collection name is valid too.
  OpenDatabase* collectionDatabaseLocked(std::string_view widgetId, std::string_view collection);  // requires mutex_
  void closeLocked(std::map<std::string, OpenDatabase, std::less<>>::iterator open);               // requires mutex_
  // Runs the query's SELECT and calls `row` with each row and its database;
  // false when the collection cannot be read.
  template <class Row>
  bool selectLocked(std::string_view widgetId, std::string_view collection, const StoreQuery& query,
                    Row&& row);  // requires mutex_

  std::filesystem::path databasePath(std::string_view widgetId) const;

  const std::filesystem::path directory_;
  std::mutex mutex_;
  // State below is protected by mutex_.
  std::map<std::string, OpenDatabase, std::less<>> handles_;
  std::uint64_t uses_ = 0;
};

}  // namespace dovel
