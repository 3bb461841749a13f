#pragma once

#include <cstddef>

namespace dovel::HubLimits {

// The largest inputs the hub accepts, so that clients can refuse bigger ones
// before reading them whole.
inline constexpr std::size_t maxHTMLBytes = 524'288;     // a widget document
inline constexpr std::size_t maxIconPNGBytes = 262'144;  // a PNG icon, before base64
inline constexpr std::size_t maxBodyBytes = 1'048'576;   // any request body, such as pushed data

// The versions of a widget the hub keeps, the newest; older ones are dropped.
inline constexpr std::size_t keptVersions = 20;

// The most of an answer's body a client reads: well above the hub's largest
// answer (a page of records, at most 8 MiB), so that only a server that is
// not the hub, or a broken one, reaches it.
inline constexpr std::size_t maxAnswerBytes = std::size_t{64} << 20;

}  // namespace dovel::HubLimits
