#include "DovelKit/Models/ControlAuth.hpp"

namespace dovel {

DOVEL_RECORD_CODER_INSTANCE(ControlAuth);

}  // namespace dovel
