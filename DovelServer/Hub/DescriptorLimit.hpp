#pragma once

// The descriptors the process may hold open, and the shares of them the
// device and administration listeners' connections may take.

#include <cstddef>
#include <optional>

namespace dovel {

// Raises the soft limit on open descriptors to the hard limit: a soft
// default of 1,024 would otherwise cap a hub the system lets hold more.
// Returns the soft limit in force afterwards; absent when it cannot be read.
std::optional<std::size_t> raiseDescriptorLimit();
// The soft limit in force; absent when it cannot be read.
std::optional<std::size_t> descriptorLimit();

// Descriptors kept for all but the two listeners' connections: the I/O
// loops, the listeners themselves, the store's files, the record databases
// (32 open at most, three files each), action processes and relay streams.
inline constexpr std::size_t reservedDescriptors = 384;

// The administration listener's connections at most, whatever the limit:
// local callers (the command-line tool, agents, scripts) need a handful, and
// a thousand leaves room for a burst of them.
inline constexpr std::size_t adminConnectionCeiling = 1'024;

// The device connections a hub holds at most, whatever the descriptor
// limit: ten thousand screens with a control channel and a data stream
// each, and room for their requests. Each connection costs memory, so a
// system that lets a process open hundreds of thousands of files must not
// let peers open as many connections.
inline constexpr std::size_t deviceConnectionCeiling = 25'000;

// The administration listener's connections under `limit` descriptors: a
// sixteenth of the limit, at most the ceiling, so that local processes, too,
// leave the store's files and databases what they need.
std::size_t adminConnectionBudget(std::size_t limit);

// The device connections a hub may hold under `limit` descriptors: all but
// the reserve (or a quarter of a limit too small for it, a test's) and the
// administration listener's budget, and never more than the ceiling.
std::size_t deviceConnectionBudget(std::size_t limit);

}  // namespace dovel
