#pragma once

// A widget's record store: its records, reads, answers, and the argument
// records of the command-line tool and MCP tools that work on it.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "DovelKit/JSON/JSONValue.hpp"
#include "DovelKit/JSON/RecordFields.hpp"

namespace dovel {

// One record of a collection; the collection's name is not part of it.
struct StoreRecord {
  std::int64_t id = 0;  // kept when the record is replaced
  JSONValue body;
  double ts = 0;  // seconds since 1970 of the last write

  static constexpr auto fields = std::tuple{
      field("id", &StoreRecord::id),
      field("body", &StoreRecord::body),
      field("ts", &StoreRecord::ts),
  };
};

// The selection of one read. All absent: the newest records, up to the
// store's default count. Values travel unchecked; the store bounds them.
struct StoreQuery {
  // How many records a read holds when it names no limit, and the most it
  // holds whatever it names.
  static constexpr std::int64_t defaultLimit = 100;
  static constexpr std::int64_t maxLimit = 1000;

  std::optional<std::int64_t> limit;
  std::optional<double> since;       // records at or after this time
  std::optional<std::string> order;  // "asc" is oldest first; anything else newest first

  static constexpr auto fields = std::tuple{
      field("limit", &StoreQuery::limit),
      field("since", &StoreQuery::since),
      field("order", &StoreQuery::order),
  };

  // How many records the read holds at most: the limit held between 1 and
  // maxLimit, defaultLimit when absent.
  [[nodiscard]] std::int64_t count() const {
    return limit ? std::clamp<std::int64_t>(*limit, 1, maxLimit) : defaultLimit;
  }
};

struct StoreRecordsResult {
  std::vector<StoreRecord> records;  // in the order the read asked for

  static constexpr auto fields = std::tuple{field("records", &StoreRecordsResult::records)};
};

// One read's records as the hub answered them, and what the hub said of
// those it left out. `cut`: it ended the answer early, at its size bound.
// `more`: records beyond the answer match the read (always so when cut).
// `moreTold`: the hub said so; a hub from before the More header says
// nothing, and `more` then only means that more may match.
struct StoreRecordsAnswer {
  StoreRecordsResult result;
  bool cut = false;
  bool more = false;
  bool moreTold = true;
};

struct StorePutResult {
  std::int64_t id = 0;
  double ts = 0;

  static constexpr auto fields = std::tuple{field("id", &StorePutResult::id), field("ts", &StorePutResult::ts)};
};

struct StoreDeleteResult {
  std::int64_t deleted = 0;

  static constexpr auto fields = std::tuple{field("deleted", &StoreDeleteResult::deleted)};
};

// Appends `body` to the collection, or replaces record `recordId` when given.
struct StorePutArgs {
  std::string id;  // the widget
  std::string collection;
  JSONValue body;
  std::optional<std::int64_t> recordId;

  static constexpr auto fields = std::tuple{
      field("id", &StorePutArgs::id),
      field("collection", &StorePutArgs::collection),
      field("body", &StorePutArgs::body),
      field("recordId", &StorePutArgs::recordId),
  };
};

// Reads a collection; the query fields stand flat beside `id` and `collection`.
struct StoreQueryArgs {
  std::string id;  // the widget
  std::string collection;
  std::optional<std::int64_t> limit;
  std::optional<double> since;
  std::optional<std::string> order;

  static constexpr auto fields = std::tuple{
      field("id", &StoreQueryArgs::id),       field("collection", &StoreQueryArgs::collection),
      field("limit", &StoreQueryArgs::limit), field("since", &StoreQueryArgs::since),
      field("order", &StoreQueryArgs::order),
  };

  [[nodiscard]] StoreQuery query() const { return StoreQuery{limit, since, order}; }
};

// Deletes record `recordId`, or the whole collection when it is absent.
struct StoreDeleteArgs {
  std::string id;  // the widget
  std::string collection;
  std::optional<std::int64_t> recordId;

  static constexpr auto fields = std::tuple{
      field("id", &StoreDeleteArgs::id),
      field("collection", &StoreDeleteArgs::collection),
      field("recordId", &StoreDeleteArgs::recordId),
  };
};

// Compiled once, in StoreRecord.cpp.
DOVEL_EXTERN_RECORD_CODER(StoreRecord);
DOVEL_EXTERN_RECORD_CODER(StoreRecordsResult);
DOVEL_EXTERN_RECORD_CODER(StorePutResult);
DOVEL_EXTERN_RECORD_CODER(StoreDeleteResult);
DOVEL_EXTERN_RECORD_CODER(StorePutArgs);
DOVEL_EXTERN_RECORD_CODER(StoreQueryArgs);
DOVEL_EXTERN_RECORD_CODER(StoreDeleteArgs);

}  // namespace dovel
