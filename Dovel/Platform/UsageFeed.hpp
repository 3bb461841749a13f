#pragma once

#include "DovelKit/JSON/JSONValue.hpp"

namespace dovel {

// The coding agent's usage limits as widget data, read once a minute by the
// usage loop on the controller's background thread, one call at a time.
class UsageFeed {
 public:
  virtual ~UsageFeed() = default;
  // The payload at `now` (seconds since 1970); {"available": false} when
  // the agent's usage cannot be read.
  virtual JSONValue snapshot(double now) = 0;
};

// Reports nothing: always {"available": false}.
class SilentUsageFeed final : public UsageFeed {
 public:
  JSONValue snapshot(double) override { return JSONValue::Object{{"available", false}}; }
};

}  // namespace dovel
