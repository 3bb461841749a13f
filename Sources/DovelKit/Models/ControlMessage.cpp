/*
 * Instantiates ControlMessage's record coder here, matching the header's extern declaration.
 */
#include "DovelKit/Models/ControlMessage.hpp"

#include "DovelKit/JSON/RecordCoding.hpp"

namespace dovel {

DOVEL_RECORD_CODER_INSTANCE(ControlMessage);

}  // namespace dovel
