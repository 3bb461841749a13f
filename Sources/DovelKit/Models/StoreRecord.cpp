/*
 * Compiles the JSON record coders of the store's records, results and tool arguments in this one
 * unit, which the header declares extern.
 */
#include "DovelKit/Models/StoreRecord.hpp"

#include "DovelKit/JSON/RecordCoding.hpp"

namespace dovel {

DOVEL_RECORD_CODER_INSTANCE(StoreRecord);
DOVEL_RECORD_CODER_INSTANCE(StoreRecordsResult);
DOVEL_RECORD_CODER_INSTANCE(StorePutResult);
DOVEL_RECORD_CODER_INSTANCE(StoreDeleteResult);
DOVEL_RECORD_CODER_INSTANCE(StorePutArgs);
DOVEL_RECORD_CODER_INSTANCE(StoreQueryArgs);
DOVEL_RECORD_CODER_INSTANCE(StoreDeleteArgs);

}  // namespace dovel
