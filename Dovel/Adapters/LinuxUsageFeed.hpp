#pragma once

#include "Dovel/Controller/UsageFeed.hpp"
#include "Dovel/Platform/UsageCollector.hpp"

namespace dovel {

// The coding agent's usage limits from its rate-limit file.
class LinuxUsageFeed final : public UsageFeed {
 public:
  explicit LinuxUsageFeed(UsageCollectorFiles files) : collector_(std::move(files)) {}

  JSONValue snapshot(double now) override { return collector_.snapshot(now); }

 private:
  UsageCollector collector_;
};

}  // namespace dovel
