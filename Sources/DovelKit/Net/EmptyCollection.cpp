#include "DovelKit/Net/EmptyCollection.hpp"

namespace dovel {

ClientResult<bool> holdsNoRecords(const DovelClient& hub, const StoreQueryArgs& args,
                                  const StoreRecordsAnswer& answer) {
  if (!answer.result.records.empty() || answer.cut || answer.more) return false;
  if (!args.since) return true;
  // Nothing stamped since then; whether there is anything at all takes one more look.
  auto any = hub.storeQueryAdmin({.id = args.id, .collection = args.collection, .limit = 1});
  if (!any) return any.error();
  return any->result.records.empty();
}

}  // namespace dovel
