#pragma once

#include <string>

namespace dovel {

// Seconds since 1970 as the user's locale writes a date (medium) and a time
// (short), in the user's time zone.
std::string localizedDateTime(double secondsSince1970);

// The time of day (medium style, with seconds) of `secondsSince1970`.
std::string localizedTimeOfDay(double secondsSince1970);

// Seconds since 1970, now.
double currentTime();

}  // namespace dovel
