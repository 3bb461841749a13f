/*
 * Provides the hub's shared logger, built once on first use.
 */
#include "DovelServer/Hub/HubLog.hpp"

namespace dovel {

const Log& hubLog() {
  static const Log log("com.doveldisplay", "sse");
  return log;
}

}  // namespace dovel
