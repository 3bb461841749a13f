#pragma once

// The descriptors the process may hold open, and the share of them the
// device listener's connections may take.

#include <cstddef>
#include <optional>

namespace dovel {

// Raises the soft limit on open descriptors to the hard limit: a soft
// default of 1,024 would otherwise cap a hub the system lets hold more.
// Returns the soft limit in force afterwards; absent when it cannot be read.
std::optional<std::size_t> raiseDescriptorLimit();
// The soft limit in force; absent when it cannot be read.
std::optional<std::size_t> descriptorLimit();

// Descriptors kept for all but device connections: the I/O loops, the
// administration listener and its callers, the store's files, the record
// databases (32 open at most, three files each), action processes and
// relay streams.
inline constexpr std::size_t reservedDescriptors = 384;

// The device connections a hub may hold under `limit` descriptors: all but
// the reserve, or all but a quarter of a limit too small for it (a test's).
std::size_t deviceConnectionBudget(std::size_t limit);

}  // namespace dovel
