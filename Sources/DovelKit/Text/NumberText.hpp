#pragma once

#include <cstddef>
#include <string>

namespace dovel {

// Appends `value` as JSON writes it: a whole number that a double holds
// exactly (within ±2^53) as a plain integer ("100000", never "1e+05"),
// anything else in its shortest round-trip form ("0.1", "1e+300"). Negative
// zero stays "-0". The value must be finite.
void appendJSONNumber(std::string& out, double value);
// The same text written at `out`, which has room for maxJSONNumberSize
// bytes; returns the end of what it wrote.
inline constexpr std::size_t maxJSONNumberSize = 32;
char* writeJSONNumber(char* out, double value);

}  // namespace dovel
