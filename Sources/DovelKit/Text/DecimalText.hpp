#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dovel {

// Numbers typed by people or sent in query strings, read strictly: the whole
// text or nothing, no spaces anywhere, the same in every C locale.

// An optional "+" or "-", then one or more decimal digits, within the signed
// 64-bit range ("+5", "-3"; never " 5", "1.0" or "0x10").
std::optional<std::int64_t> decimalInteger(std::string_view text);

// An optional "+" or "-", then decimal digits with an optional "." and
// exponent ("2.5", "-1e3", ".5"). Nothing for hexadecimal, "inf", "nan", or a
// value beyond what a normal double holds (too large, or so small that it
// would lose precision).
std::optional<double> decimalNumber(std::string_view text);

// The shortest decimal text that reads back as `value`, always with a
// fraction when the number is whole ("12.0", "1700000000.0"); magnitudes
// beyond 2^53 may take the exponent form ("1e+300").
std::string decimalText(double value);

}  // namespace dovel
