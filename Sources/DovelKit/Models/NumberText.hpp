#pragma once

#include <string>

namespace dovel {

// Appends `value` as JSON writes it: a whole number that a double holds
// exactly (within ±2^53) as a plain integer ("100000", never "1e+05"),
// anything else in its shortest round-trip form ("0.1", "1e+300"). Negative
// zero stays "-0". The value must be finite.
void appendJSONNumber(std::string& out, double value);

// The shortest decimal text that reads back as `value`, always with a
// fraction when the number is whole ("12.0", "1700000000.0"); magnitudes
// beyond 2^53 may take the exponent form ("1e+300").
std::string decimalText(double value);

}  // namespace dovel
