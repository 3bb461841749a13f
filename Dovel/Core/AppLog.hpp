#pragma once

#include "DovelKit/Config/Log.hpp"

namespace dovel {

// The application's log: subsystem "com.doveldisplay", category "usage".
// Its lines never carry a token, a secret or a pairing link.
const Log& appLog();

}  // namespace dovel
