#pragma once

#include <chrono>

#include "dovel-cli/Invocation.hpp"

namespace dovel {

// Each command runs after the start sequence and its argument checks, and
// returns the process's exit status (0, or 1 after "dovel: <message>").

// The exit status of `db get` when records that match remain unread,
// whatever ended the answer: not 0, so that a chain such as
// "get > backup && delete" stops, and not 1, so that a script can tell a
// partial answer from a failure.
inline constexpr int kUnreadRecordsStatus = 3;

// The exit status of a request for help among other arguments ("dovel
// delete Clock --help"), which does nothing: a usage error.
inline constexpr int kUsageErrorStatus = 2;

int runNew(const ParsedArgs& arguments);
int runList(const Invocation& invocation);
int runPublish(const Invocation& invocation);
int runUpdate(const Invocation& invocation);
// Runs until the process is interrupted; returns only when the first
// publish or update fails, or once the widget is deleted on the hub.
// `interval` is the longest wait between two looks at the file (a change
// seen by the file watcher ends the wait early).
int runWatch(const Invocation& invocation, std::chrono::milliseconds interval);
int runData(const Invocation& invocation);
int runActive(const Invocation& invocation);
int runDelete(const Invocation& invocation);
int runEndpoint(const Invocation& invocation);
int runDbPut(const Invocation& invocation);
int runDbGet(const Invocation& invocation);
int runDbDelete(const Invocation& invocation);
int runIcon(const Invocation& invocation);
int runVersions(const Invocation& invocation);
int runSetVersion(const Invocation& invocation);
int runStatus(const Invocation& invocation);

}  // namespace dovel
