#include "DovelKit/Text/NumberText.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace dovel {

namespace {

// Every integer up to this magnitude has its own double.
constexpr double kExactIntegerLimit = 9007199254740992.0;  // 2^53

}  // namespace

char* writeJSONNumber(char* out, double value) {
  const bool whole = std::trunc(value) == value && std::fabs(value) <= kExactIntegerLimit;
  // Shortest round-trip text prefers the exponent for whole numbers with
  // trailing zeros (1e+05); integers read better and every reader takes them.
  return whole && !(value == 0 && std::signbit(value))
             ? std::to_chars(out, out + maxJSONNumberSize, static_cast<std::int64_t>(value)).ptr
             : std::to_chars(out, out + maxJSONNumberSize, value).ptr;
}

void appendJSONNumber(std::string& out, double value) {
  char buffer[maxJSONNumberSize];
  out.append(buffer, writeJSONNumber(buffer, value));
}

}  // namespace dovel
