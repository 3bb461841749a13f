/*
 * Instantiates DataEnvelope's JSON record coder once, for the header's extern declaration.
 */
#include "DovelKit/Models/DataEnvelope.hpp"

#include "DovelKit/JSON/RecordCoding.hpp"

namespace dovel {

DOVEL_RECORD_CODER_INSTANCE(DataEnvelope);

}  // namespace dovel
