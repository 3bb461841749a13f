#include "DovelKit/Text/DecimalText.hpp"

#include <charconv>
#include <cmath>

#include "DovelKit/Text/NumberText.hpp"

namespace dovel {
namespace {

// The text without a leading "+", which from_chars does not read; a second
// sign after it is refused.
std::optional<std::string_view> withoutPlusSign(std::string_view text) {
  if (!text.starts_with('+')) return text;
  text.remove_prefix(1);
  if (text.starts_with('+') || text.starts_with('-')) return std::nullopt;
  return text;
}

// from_chars skips no spaces and, for doubles in its general format, reads no
// hexadecimal; it reports a value out of range rather than rounding it away.
template <class Number>
std::optional<Number> wholeText(std::string_view text) {
  auto digits = withoutPlusSign(text);
  if (!digits) return std::nullopt;
  Number value{};
  auto [end, error] = std::from_chars(digits->data(), digits->data() + digits->size(), value);
  if (error != std::errc() || end != digits->data() + digits->size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::int64_t> decimalInteger(std::string_view text) { return wholeText<std::int64_t>(text); }

std::optional<double> decimalNumber(std::string_view text) {
  auto value = wholeText<double>(text);
  if (!value || !std::isfinite(*value) || std::fpclassify(*value) == FP_SUBNORMAL) return std::nullopt;
  return value;
}

std::string decimalText(double value) {
  std::string text;
  appendJSONNumber(text, value);
  if (text.find_first_not_of("-0123456789") == std::string::npos) text += ".0";
  return text;
}

}  // namespace dovel
