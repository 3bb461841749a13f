#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace dovel {

// Control channels the relay opened that wait for their establish frame,
// by id and by deadline, so that the oldest and the overdue are found at
// once however many wait. Not thread-safe: the uplink's lock guards it.
class RelayPendingOpens {
 public:
  using Clock = std::chrono::steady_clock;

  [[nodiscard]] bool contains(std::int64_t id) const { return deadlines_.contains(id); }
  [[nodiscard]] std::size_t size() const { return deadlines_.size(); }
  // Adds `id` with its deadline; false, and nothing changed, when it waits
  // already, so that the two indexes always hold the same ids.
  bool add(std::int64_t id, Clock::time_point deadline);
  // False when `id` was not waiting.
  bool remove(std::int64_t id);
  // The id that has waited longest, taken out; nothing when none waits.
  std::optional<std::int64_t> removeOldest();
  // Those whose deadline is past `now`, taken out, oldest first.
  std::vector<std::int64_t> removeOverdue(Clock::time_point now);
  [[nodiscard]] std::optional<Clock::time_point> nextDeadline() const;
  void clear();

 private:
  std::map<std::int64_t, Clock::time_point> deadlines_;
  std::set<std::pair<Clock::time_point, std::int64_t>> byDeadline_;
};

}  // namespace dovel
