#pragma once

#include <string>

#include "DovelKit/JSON/JSONValue.hpp"
#include "DovelKit/JSON/RecordFields.hpp"

namespace dovel {

// The latest data pushed to a widget and when the hub stored it; also the
// payload of each data-stream event.
struct DataEnvelope {
  std::string widgetId;
  JSONValue data;  // null is a value here, not absence
  double ts = 0;

  static constexpr auto fields = std::tuple{
      field("widgetId", &DataEnvelope::widgetId),
      field("data", &DataEnvelope::data),
      field("ts", &DataEnvelope::ts),
  };
};

// Compiled once, in DataEnvelope.cpp.
DOVEL_EXTERN_RECORD_CODER(DataEnvelope);

}  // namespace dovel
