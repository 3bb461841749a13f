#pragma once

#include <optional>
#include <string>

namespace dovel {

// When a limit window resets, as the usage widget shows it: "Resets 3:05pm",
// or with the day "Mon, 3:05pm". `time` is seconds since 1970, shown in the
// time zone `zone` (an IANA name; none means the system's). Written by hand
// in the fixed English form. Empty when the time cannot be shown.
std::string resetLabel(double time, bool withDay, const std::optional<std::string>& zone);

}  // namespace dovel
