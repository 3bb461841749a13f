/*
 * Checks how doubles become text. appendJSONNumber writes whole values up to 2^53 as plain
 * integers, while decimalText writes the same values with a trailing ".0". Both use the shortest
 * form, possibly with an exponent, for fractions and larger magnitudes. Every JSON text is parsed
 * back to confirm the exact double, including the sign of zero.
 */
#include "DovelKit/JSON/JSONWriter.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "DovelKit/JSON/JSONValue.hpp"
#include "DovelKit/Text/DecimalText.hpp"

namespace dovel {
namespace {

TEST(JSONNumber, WholeNumbersWithinTwoToTheFiftyThirdAreIntegers) {
  struct Case {
    double value;
    std::string_view json;     // appendJSONNumber
    std::string_view decimal;  // decimalText
  } cases[] = {
      {100000, "100000", "100000.0"},
      {1700000000, "1700000000", "1700000000.0"},
      {-100000, "-100000", "-100000.0"},
      {9007199254740992.0, "9007199254740992", "9007199254740992.0"},  // 2^53
      {0, "0", "0.0"},
      {-0.0, "-0", "-0.0"},
      {0.1, "0.1", "0.1"},
      {1700000000.125, "1700000000.125", "1700000000.125"},
      {1e21, "1e+21", "1e+21"},  // beyond 2^53: the shortest form may take an exponent
      {1e-7, "1e-07", "1e-07"},
  };
  for (const auto& c : cases) {
    std::string json;
    appendJSONNumber(json, c.value);
    EXPECT_EQ(json, c.json) << c.json;
    EXPECT_EQ(decimalText(c.value), c.decimal) << c.json;
    // Every text reads back as the very same double.
    auto back = JSONValue::fromData(json);
    ASSERT_TRUE(back) << c.json;
    EXPECT_EQ(*back->ifNumber(), c.value) << c.json;
    // The sign is checked on its own because -0.0 == 0.0 compares true.
    EXPECT_EQ(std::signbit(*back->ifNumber()), std::signbit(c.value)) << c.json;
  }
}

TEST(JSONNumber, TheWriterUsesIt) {
  // An object built in code writes its members in key order, and whole doubles such as 1e6 and
  // 1700000000.0 come out as integers.
  JSONValue value(JSONValue::Object{{"count", 100000}, {"ts", 1700000000.0}, {"list", JSONValue::Array{1e6, 2.5}}});
  EXPECT_EQ(*value.encoded(), R"({"count":100000,"list":[1000000,2.5],"ts":1700000000})");
}

}  // namespace
}  // namespace dovel
