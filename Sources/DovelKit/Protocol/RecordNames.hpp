#pragma once

#include <string_view>

namespace dovel {

// The hub's rule for widget ids and record collection names: 1 to 64
// characters (grapheme clusters), each a Unicode letter or number, "_" or
// "-". It keeps every name a plain file name, and lets a client refuse a
// name before sending it.
bool isValidRecordName(std::string_view name);

// The rule in words, for a refusal.
inline constexpr std::string_view kRecordNameRule = "1 to 64 letters, digits, \"_\" or \"-\"";

}  // namespace dovel
