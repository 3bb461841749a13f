#pragma once

#include "Dovel/Controller/StatisticsFeed.hpp"
#include "Dovel/Platform/SystemStatsCollector.hpp"

namespace dovel {

// The machine's figures from /proc and /sys below a root ("/" but in tests).
class LinuxStatisticsFeed final : public StatisticsFeed {
 public:
  explicit LinuxStatisticsFeed(std::filesystem::path root) : collector_(std::move(root)) {}

  JSONValue cpuPayload() override { return collector_.cpuPayload(); }
  JSONValue memoryPayload() override { return collector_.memoryPayload(); }
  JSONValue systemPayload() override { return collector_.systemPayload(); }

 private:
  SystemStatsCollector collector_;
};

}  // namespace dovel
