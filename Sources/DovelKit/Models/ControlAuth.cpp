/*
 * Instantiates ControlAuth's record coder here, matching the header's extern declaration.
 */
#include "DovelKit/Models/ControlAuth.hpp"

#include "DovelKit/JSON/RecordCoding.hpp"

namespace dovel {

DOVEL_RECORD_CODER_INSTANCE(ControlAuth);

}  // namespace dovel
