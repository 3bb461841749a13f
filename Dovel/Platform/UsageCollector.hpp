#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "Dovel/Platform/LogSink.hpp"
#include "Dovel/Platform/UsageFeed.hpp"
#include "DovelKit/JSON/JSONValue.hpp"

namespace dovel {

struct UsageCollectorFiles {
  // The agent's rate-limit file, written by the agent; only ever read.
  std::filesystem::path rateLimits;
  // usage-history.json in the support folder: one reading per slot of each
  // limit window, replaced atomically on every successful snapshot.
  std::filesystem::path history;
  // The time zone of the reset labels (an IANA name); none is the system's.
  std::optional<std::string> timeZone;

  // ~/.claude/dovel-rate-limits.json and <supportFolder>/usage-history.json.
  static UsageCollectorFiles standard(const std::filesystem::path& home, const std::filesystem::path& supportFolder);
};

// The payload of the built-in usage widget: the agent's five-hour and
// seven-day limits, how much of each window has passed, when each resets
// and the burn rate of each slot so far. Keeps nothing in memory; the
// history file is its only state. Not thread-safe: one caller (the usage
// loop) at a time, since each snapshot reads and rewrites the history.
class UsageCollector final : public UsageFeed {
 public:
  // The widgets the payload goes to: the first in catalogue order whose
  // name is one of these.
  static constexpr std::array<std::string_view, 2> usageWidgetNames = {"Claude Code", "Claude Code usage"};

  // A history that cannot be saved is logged to `log`.
  explicit UsageCollector(UsageCollectorFiles files, LogSink log = {});

  // {"available", "current", "weekly", "captured_at"} at `now` (seconds
  // since 1970). A rate-limit file that is missing, unreadable, over 1 MiB,
  // not JSON or not an object gives {"available": false}, and then the
  // history file is neither read nor written.
  JSONValue snapshot(double now) override;

 private:
  const UsageCollectorFiles files_;
  const LogSink log_;
};

}  // namespace dovel
