/*
 * One shared log, built on first use as a function-local static.
 */
#include "Dovel/Core/AppLog.hpp"

namespace dovel {

const Log& appLog() {
  static const Log log("com.doveldisplay", "usage");
  return log;
}

}  // namespace dovel
