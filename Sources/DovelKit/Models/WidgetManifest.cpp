#include "DovelKit/Models/WidgetManifest.hpp"

namespace dovel {

DOVEL_RECORD_CODER_INSTANCE(WidgetManifest);

}  // namespace dovel
