#pragma once

// How to read on from a records answer: the one rule that `dovel db get`
// and the MCP server's store_query put in words.

#include <cstdint>

#include "DovelKit/Models/StoreRecord.hpp"

namespace dovel {

// What a read's answer leaves unread, and the read that goes on from it.
// The one bound a read takes is `since`, a lower one that takes records of
// that ts in, so reading on goes oldest first from the answer's last ts,
// and the next answer begins with the records of that ts this one ends
// with: its limit must pass them. Where the size bound or the largest
// limit ends an answer at them, no read reaches the others of that ts,
// and the records after it are read from just above it.
struct ReadOn {
  enum class Step {
    done,          // the answer holds every record that matches
    next,          // `next` reads on from the answer's last ts
    fromStart,     // newest first cannot go on: `next` reads the same selection oldest first
    stuckAtBound,  // the records of the last ts fill the hub's size bound by themselves
    stuckAtLimit,  // the records of the last ts fill StoreQuery::maxLimit by themselves
  };

  Step step = Step::done;
  // For next and fromStart: the caller's limit unless it cannot pass
  // lastTsCount. For stuck*: the records after lastTs, oldest first.
  StoreQuery next;
  // The records the answer ends with that are stamped lastTs: for next,
  // those its answer begins with; for stuck*, those no read gets past.
  std::int64_t lastTsCount = 0;
  double lastTs = 0;
};

ReadOn readOn(const StoreQuery& query, const StoreRecordsAnswer& answer);

}  // namespace dovel
