#pragma once

#include "DovelKit/Config/Log.hpp"

namespace dovel {

// The hub server's log: subsystem "com.doveldisplay", category "sse".
const Log& hubLog();

}  // namespace dovel
