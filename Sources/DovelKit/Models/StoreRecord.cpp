#include "DovelKit/Models/StoreRecord.hpp"

#include "DovelKit/JSON/RecordCoding.hpp"

#include <algorithm>

namespace dovel {

RecordsReach recordsReach(const StoreQuery& query, const StoreRecordsAnswer& answer) {
  if (answer.cut) return RecordsReach::cut;
  // The store holds a limit between 1 and maxLimit.
  auto asked = std::clamp<std::int64_t>(query.limit.value_or(StoreQuery::defaultLimit), 1, StoreQuery::maxLimit);
  auto held = static_cast<std::int64_t>(answer.result.records.size());
  return held >= asked ? RecordsReach::maybeMore : RecordsReach::whole;
}

DOVEL_RECORD_CODER_INSTANCE(StoreRecord);
DOVEL_RECORD_CODER_INSTANCE(StoreRecordsResult);
DOVEL_RECORD_CODER_INSTANCE(StorePutResult);
DOVEL_RECORD_CODER_INSTANCE(StoreDeleteResult);
DOVEL_RECORD_CODER_INSTANCE(StorePutArgs);
DOVEL_RECORD_CODER_INSTANCE(StoreQueryArgs);
DOVEL_RECORD_CODER_INSTANCE(StoreDeleteArgs);

}  // namespace dovel
