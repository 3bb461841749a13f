#include "DovelKit/Models/ControlMessage.hpp"

namespace dovel {

DOVEL_RECORD_CODER_INSTANCE(ControlMessage);

}  // namespace dovel
