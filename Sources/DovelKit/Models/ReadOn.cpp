#include "DovelKit/Models/ReadOn.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace dovel {

ReadOn readOn(const StoreQuery& query, const StoreRecordsAnswer& answer) {
  if (!answer.more && !answer.cut) return {};
  if (query.order != "asc") return {.step = ReadOn::Step::fromStart, .next = {query.limit, query.since, "asc"}};
  const auto& records = answer.result.records;
  // The hub's first record always goes in, so this is an answer to no read.
  if (records.empty()) return {.step = ReadOn::Step::stuckAtBound};

  const double lastTs = records.back().ts;
  const auto earlier =
      std::find_if(records.rbegin(), records.rend(), [&](const auto& record) { return record.ts != lastTs; });
  const auto lastTsCount = static_cast<std::int64_t>(earlier - records.rbegin());
  ReadOn on{
      .step = ReadOn::Step::next, .next = {query.limit, lastTs, "asc"}, .lastTsCount = lastTsCount, .lastTs = lastTs};
  // Fewer than the answer holds: the same limit passes them.
  if (lastTsCount < static_cast<std::int64_t>(records.size())) return on;
  // They are the whole answer: only a larger one can pass them.
  if (answer.cut || lastTsCount >= StoreQuery::maxLimit) {
    on.step = answer.cut ? ReadOn::Step::stuckAtBound : ReadOn::Step::stuckAtLimit;
    on.next.since = std::nextafter(lastTs, std::numeric_limits<double>::infinity());
    return on;
  }
  // Twice as many, so that a long run of one ts is passed in a few reads.
  on.next.limit = std::min(2 * lastTsCount, StoreQuery::maxLimit);
  return on;
}

}  // namespace dovel
