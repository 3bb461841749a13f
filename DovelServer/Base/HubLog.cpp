#include "DovelServer/Base/HubLog.hpp"

namespace dovel {

const Log& hubLog() {
  // Never destroyed: a store closing in a static's destructor still logs.
  static const Log* log = new Log("com.doveldisplay", "sse");
  return *log;
}

}  // namespace dovel
