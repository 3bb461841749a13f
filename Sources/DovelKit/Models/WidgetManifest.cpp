/*
 * Compiles the widget manifest's JSON record coder in this one unit.
 */
#include "DovelKit/Models/WidgetManifest.hpp"

#include "DovelKit/JSON/RecordCoding.hpp"

namespace dovel {

DOVEL_RECORD_CODER_INSTANCE(WidgetManifest);

}  // namespace dovel
