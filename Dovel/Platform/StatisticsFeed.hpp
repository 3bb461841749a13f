#pragma once

#include "DovelKit/JSON/JSONValue.hpp"

namespace dovel {

// The machine's processor, memory and combined readings as widget data.
// Each payload is an object with an "available" member; a reading the
// machine does not expose is null. Called once a second by the statistics
// loop, on the controller's background thread, one call at a time (so an
// implementation may keep its sample history without a lock).
class StatisticsFeed {
 public:
  virtual ~StatisticsFeed() = default;
  // Samples the processor; computed on every pass.
  virtual JSONValue cpuPayload() = 0;
  // Samples memory; computed on every pass.
  virtual JSONValue memoryPayload() = 0;
  // Processor, graphics, memory and temperature together; computed only
  // when a widget named "System" takes it.
  virtual JSONValue systemPayload() = 0;
};

// Reports nothing: every payload is {"available": false}.
class SilentStatisticsFeed final : public StatisticsFeed {
 public:
  JSONValue cpuPayload() override { return unavailable(); }
  JSONValue memoryPayload() override { return unavailable(); }
  JSONValue systemPayload() override { return unavailable(); }

 private:
  static JSONValue unavailable() { return JSONValue::Object{{"available", false}}; }
};

}  // namespace dovel
