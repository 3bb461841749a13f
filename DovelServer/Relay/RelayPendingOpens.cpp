/*
 * Keeps each waiting id in two indexes: one by id, and one set ordered by (deadline, id). Add,
 * remove and clear change both together, and the set's first entry is always the earliest
 * deadline.
 */
#include "DovelServer/Relay/RelayPendingOpens.hpp"

namespace dovel {

bool RelayPendingOpens::add(std::int64_t id, Clock::time_point deadline) {
  if (!deadlines_.emplace(id, deadline).second) return false;
  byDeadline_.emplace(deadline, id);
  return true;
}

bool RelayPendingOpens::remove(std::int64_t id) {
  auto found = deadlines_.find(id);
  if (found == deadlines_.end()) return false;
  // Erasing by the stored deadline finds the exact pair, because ties on a deadline are split by
  // id.
  byDeadline_.erase({found->second, id});
  deadlines_.erase(found);
  return true;
}

std::optional<std::int64_t> RelayPendingOpens::removeOldest() {
  if (byDeadline_.empty()) return std::nullopt;
  const auto id = byDeadline_.begin()->second;
  remove(id);
  return id;
}

std::vector<std::int64_t> RelayPendingOpens::removeOverdue(Clock::time_point now) {
  std::vector<std::int64_t> overdue;
  while (!byDeadline_.empty() && byDeadline_.begin()->first <= now) overdue.push_back(*removeOldest());
  return overdue;
}

std::optional<RelayPendingOpens::Clock::time_point> RelayPendingOpens::nextDeadline() const {
  if (byDeadline_.empty()) return std::nullopt;
  return byDeadline_.begin()->first;
}

void RelayPendingOpens::clear() {
  deadlines_.clear();
  byDeadline_.clear();
}

}  // namespace dovel
