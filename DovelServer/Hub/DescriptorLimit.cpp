/*
 * Reads and raises the process's open-descriptor limit and divides a limit into the administration
 * and device listeners' connection shares.
 */
#include "DovelServer/Hub/DescriptorLimit.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <limits>

namespace dovel {

namespace {

std::size_t countOf(rlim_t limit) {
  // An unlimited or oversized limit reads as the largest size_t.
  if (limit == RLIM_INFINITY || limit > std::numeric_limits<std::size_t>::max()) {
    return std::numeric_limits<std::size_t>::max();
  }
  return static_cast<std::size_t>(limit);
}

}  // namespace

std::optional<std::size_t> raiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::nullopt;
  if (limit.rlim_cur != limit.rlim_max) {
    rlimit raised{limit.rlim_max, limit.rlim_max};
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return countOf(limit.rlim_cur);
}

std::optional<std::size_t> descriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::nullopt;
  return countOf(limit.rlim_cur);
}

namespace {

std::size_t reserveUnder(std::size_t limit) { return std::min(reservedDescriptors, limit / 4); }

}  // namespace

std::size_t adminConnectionBudget(std::size_t limit) {
  return std::clamp<std::size_t>(limit / 16, 1, adminConnectionCeiling);
}

std::size_t deviceConnectionBudget(std::size_t limit) {
  // At 1,024 descriptors: reserve min(384, 256) = 256, admin 64, devices 1,024 − 320 = 704; at 0
  // the admin share is still 1, and min(kept, limit) keeps the result 0 instead of wrapping.
  const std::size_t kept = reserveUnder(limit) + adminConnectionBudget(limit);
  return std::min(deviceConnectionCeiling, limit - std::min(kept, limit));
}

}  // namespace dovel
