#pragma once

#include <cstdint>
#include <optional>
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

}  // namespace dovel
