#pragma once

#include "Dovel/Platform/LogSink.hpp"

namespace dovel {

// The platform services' lines, written to the application's log.
LogSink appLogSink();

// A line written as it is to standard error, for the few messages that the
// system's plain log takes rather than the application's (the login item).
LogSink plainLogSink();

}  // namespace dovel
