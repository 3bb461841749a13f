/*
 * Checks two parsers that read a whole text as a number or as nothing: decimalInteger for 64-bit
 * signed integers, and decimalNumber for finite doubles. Each table pairs an input with the
 * optional it must give, and any text with surrounding whitespace, a second sign, trailing
 * characters or a hexadecimal form gives nullopt.
 */
#include "DovelKit/Text/DecimalText.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace dovel {
namespace {

TEST(DecimalText, ReadsWholeSignedIntegers) {
  // The bounds are exact: 9223372036854775807 and -9223372036854775808 are read, and one past
  // either end gives nullopt rather than wrapping or clamping.
  const std::vector<std::pair<std::string, std::optional<std::int64_t>>> integers{
      {"500", 500},
      {"+500", 500},
      {"-3", -3},
      {"1.5", std::nullopt},
      {"abc", std::nullopt},
      {"", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"+-5", std::nullopt},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775808", INT64_MIN},
      {"-9223372036854775809", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"--5", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const auto& [text, value] : integers) EXPECT_EQ(decimalInteger(text), value) << text;
}

TEST(DecimalText, ReadsWholeFiniteNumbers) {
  // A leading plus sign and a bare leading point are accepted, as is an exponent written with an
  // explicit plus; nan and inf are refused as words.
  const std::vector<std::pair<std::string, std::optional<double>>> numbers{
      {"2.5", 2.5},
      {"1e3", 1000.0},
      {"10", 10.0},
      {"-0.5", -0.5},
      {"", std::nullopt},
      {" 1", std::nullopt},
      {"1x", std::nullopt},
      {"nan", std::nullopt},
      {"inf", std::nullopt},
      {"+2.5", 2.5},
      {"1.5e9", 1.5e9},
      {"1e+300", 1e300},
      {".5", 0.5},
      {"\r1", std::nullopt},
      {"\v1", std::nullopt},
      {"1 ", std::nullopt},
      {"+-1", std::nullopt},
      {"1e400", std::nullopt},     // beyond a double
      {"1e-400", std::nullopt},    // would read as zero
      {"4.9e-324", std::nullopt},  // would lose precision
      {"0x1p3", std::nullopt},     // hexadecimal
      {"1,5", std::nullopt},       // whatever the locale's decimal mark
  };
  // Streaming the text into the assertion makes a failing row name its input.
  for (const auto& [text, value] : numbers) EXPECT_EQ(decimalNumber(text), value) << text;
}

}  // namespace
}  // namespace dovel
