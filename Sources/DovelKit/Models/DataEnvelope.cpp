#include "DovelKit/Models/DataEnvelope.hpp"

namespace dovel {

DOVEL_RECORD_CODER_INSTANCE(DataEnvelope);

}  // namespace dovel
