/*
 * Stores each limit window's last usage reading per slot and turns the readings into burn rates.
 * The stored history is decoded, or replaced by an empty one. recordUsage then files the reading
 * in the slot `now` falls in and walks the slots up to it.
 */
#include "Dovel/Platform/UsageHistory.hpp"

#include <algorithm>
#include <cmath>

#include "Dovel/Platform/Rounding.hpp"
#include "DovelKit/JSON/RecordCoding.hpp"

namespace dovel {

WinHistory WinHistory::empty() { return {0, std::vector<JSONValue>(UsageWindow::slotCount)}; }

UsageHistory UsageHistory::decodedOrEmpty(std::string_view json) {
  auto decoded = decodeJSON<UsageHistory>(json);
  if (!decoded) return {};
  for (const WinHistory* window : {&decoded->fiveHour, &decoded->sevenDay}) {
    for (const auto& slot : window->used) {
      // Any other value discards the whole history, both windows.
      if (!slot.isNull() && !slot.ifNumber()) return {};
    }
  }
  return std::move(*decoded);
}

std::optional<std::vector<double>> recordUsage(WinHistory& history, const UsageWindow& window, double usedPercentage,
                                               double resetsAt, double now) {
  const double start = resetsAt - window.length;
  // Five-hour example: resetsAt 20,000 and now 3,000 give start 2,000 and position 1,000 / 375 ≈
  // 2.67, so slot 2.
  const double position = (now - start) / (window.length / UsageWindow::slotCount);
  // 2^63: beyond it a position has no 64-bit slot.
  constexpr double limit = 9223372036854775808.0;
  if (!std::isfinite(position) || position >= limit || position < -limit) return std::nullopt;
  if (history.start != start || history.used.size() != UsageWindow::slotCount)
    history = {start, WinHistory::empty().used};
  // Clamped so that times before the start or after the reset land in the first or the last slot.
  const int slot = static_cast<int>(std::clamp(std::trunc(position), 0.0, double(UsageWindow::slotCount - 1)));
  history.used[slot] = usedPercentage;

  int first = 0;
  while (!history.used[first].ifNumber()) ++first;
  double previous = *history.used[first].ifNumber();
  std::vector<double> rates;
  for (int j = 0; j <= slot; ++j) {
    if (j <= first) {
      rates.push_back(0);
      continue;
    }
    const double* stored = history.used[j].ifNumber();
    const double value = stored ? *stored : previous;
    // Gaps carry the last reading, and a drop counts as 0. A rise of 2.5 points from one slot to
    // the next is 2.5 × 48 / 100 = 1.2.
    rates.push_back(roundedTo(std::min(std::max(value - previous, 0.0) * UsageWindow::slotCount / 100, 3.0), 2));
    previous = value;
  }
  return rates;
}

}  // namespace dovel
