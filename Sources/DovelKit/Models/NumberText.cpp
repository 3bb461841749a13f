#include "DovelKit/Models/NumberText.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace dovel {

namespace {

// Every integer up to this magnitude has its own double.
constexpr double kExactIntegerLimit = 9007199254740992.0;  // 2^53

}  // namespace

void appendJSONNumber(std::string& out, double value) {
  char buffer[32];
  const bool whole = std::trunc(value) == value && std::fabs(value) <= kExactIntegerLimit;
  // Shortest round-trip text prefers the exponent for whole numbers with
  // trailing zeros (1e+05); integers read better and every reader takes them.
  auto [end, ec] = whole && !(value == 0 && std::signbit(value))
                       ? std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int64_t>(value))
                       : std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, end);
}

std::string decimalText(double value) {
  std::string text;
  appendJSONNumber(text, value);
  if (text.find_first_not_of("-0123456789") == std::string::npos) text += ".0";
  return text;
}

}  // namespace dovel
