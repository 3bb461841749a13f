#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DovelKit/JSON/JSONValue.hpp"
#include "DovelKit/JSON/RecordFields.hpp"

namespace dovel {

// One limit window of the agent: its length and how it is cut into slots.
struct UsageWindow {
  double length = 0;  // seconds
  static constexpr int slotCount = 48;

  static const UsageWindow fiveHour;  // 18,000 s, slots of 375 s
  static const UsageWindow sevenDay;  // 604,800 s, slots of 12,600 s
};

inline const UsageWindow UsageWindow::fiveHour{18'000};
inline const UsageWindow UsageWindow::sevenDay{604'800};

// The last used percentage read in each slot of one window (null where none
// was read), for the window that starts at `start` (its reset time minus its
// length, seconds since 1970).
struct WinHistory {
  double start = 0;
  std::vector<JSONValue> used;  // numbers or nulls

  static constexpr auto fields = std::tuple{
      field("start", &WinHistory::start),
      field("used", &WinHistory::used),
  };

  static WinHistory empty();
};

// usage-history.json.
struct UsageHistory {
  WinHistory fiveHour = WinHistory::empty();
  WinHistory sevenDay = WinHistory::empty();

  static constexpr auto fields = std::tuple{
      field("fiveHour", &UsageHistory::fiveHour),
      field("sevenDay", &UsageHistory::sevenDay),
  };

  // The stored history, or the empty one when `json` does not decode or a
  // slot holds something other than a number or null.
  static UsageHistory decodedOrEmpty(std::string_view json);
};

// Records a reading of `usedPercentage` at `now` in `history` and answers the
// burn rate of each slot from the first to the current one (0...3, two
// decimals; 1 is 100/48 points in one slot). A new `resetsAt` clears the
// window's slots. A reading whose slot cannot be worked out (a position that
// is not finite or beyond 64 bits) is no reading: nothing, and the history
// stays as it was.
std::optional<std::vector<double>> recordUsage(WinHistory& history, const UsageWindow& window, double usedPercentage,
                                               double resetsAt, double now);

}  // namespace dovel
