/*
 * Tests JSONValue. It covers parsing with fromData, fixed kinds, encoding and round trips, value
 * equality, refusal of input and values JSON cannot hold, exactly rounded numbers, and the repair
 * and escaping of strings. It also checks conversion to a boost::json value through
 * foundationObject. The parse helper records a failure but returns a default value so a test can
 * go on.
 */
#include "DovelKit/JSON/JSONValue.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace dovel {
namespace {

JSONValue parse(std::string_view text) {
  auto value = JSONValue::fromData(text);
  EXPECT_TRUE(value) << text;
  return value ? *value : JSONValue();
}

TEST(JSONValue, KindsNeverChange) {
  struct Case {
    std::string_view json;
    JSONValue::Kind kind;
  };
  // A quoted "true" stays a string, and both integer and exponent forms are numbers.
  for (auto [json, kind] : {Case{"true", JSONValue::Kind::bool_}, Case{"1", JSONValue::Kind::number},
                            Case{"\"true\"", JSONValue::Kind::string}, Case{"null", JSONValue::Kind::null},
                            Case{"[]", JSONValue::Kind::array}, Case{"{}", JSONValue::Kind::object},
                            Case{"1.5e3", JSONValue::Kind::number}}) {
    EXPECT_EQ(parse(json).kind(), kind) << json;
  }
}

TEST(JSONValue, EncodesBackToTheSameDocument) {
  for (std::string_view json : {"3", "null", "[]", "{}", "true", "\"a/\\u00e9\"", "-0.25", "1e+21"}) {
    auto value = parse(json);
    auto encoded = value.encoded();
    ASSERT_TRUE(encoded);
    // Values are compared rather than texts, since re-encoding may spell a number differently.
    EXPECT_EQ(parse(*encoded), value) << json;
  }
  EXPECT_EQ(*JSONValue(3.0).encoded(), "3");
  EXPECT_EQ(*JSONValue(0.1).encoded(), "0.1");
}

TEST(JSONValue, NestedDocumentRoundTrips) {
  auto value = parse(R"([1, "text", null, {"list": [true]}])");
  ASSERT_EQ(value.kind(), JSONValue::Kind::array);
  const auto& array = *value.ifArray();
  ASSERT_EQ(array.size(), 4u);
  EXPECT_EQ(array[0], JSONValue(1));
  EXPECT_EQ(array[1], JSONValue("text"));
  EXPECT_TRUE(array[2].isNull());
  EXPECT_EQ(array[3], JSONValue(JSONValue::Object{{"list", JSONValue::Array{true}}}));
  EXPECT_EQ(parse(*value.encoded()), value);
}

TEST(JSONValue, Equality) {
  // Objects ignore member order and arrays keep it. Kinds never compare equal across one another.
  // Numbers compare by value, so 1 equals 1.0 and 0.0 equals -0.0.
  EXPECT_EQ(parse(R"({"a":1,"b":2})"), parse(R"({"b":2,"a":1})"));
  EXPECT_NE(parse("[1,2]"), parse("[2,1]"));
  EXPECT_NE(JSONValue(1), JSONValue(true));
  EXPECT_NE(JSONValue(0), JSONValue());
  EXPECT_NE(JSONValue("1"), JSONValue(1));
  EXPECT_EQ(parse("1"), parse("1.0"));
  EXPECT_EQ(JSONValue(0.0), JSONValue(-0.0));
  // "é" precomposed and as "e" with a combining accent.
  EXPECT_EQ(JSONValue("caf\xc3\xa9"), JSONValue("cafe\xcc\x81"));
  EXPECT_NE(JSONValue("cafe"), JSONValue("caf\xc3\xa9"));
}

TEST(JSONValue, RefusesWhatJSONCannotHold) {
  // An infinity, or a NaN nested in an array, makes encoded() empty.
  EXPECT_FALSE(JSONValue(std::numeric_limits<double>::infinity()).encoded());
  EXPECT_FALSE(JSONValue(JSONValue::Array{std::nan("")}).encoded());
  // The refused inputs are: empty text, an unclosed brace, a trailing comma, single quotes, a
  // cut-short literal, a number that overflows a double, a non-UTF-8 byte inside a string, and
  // content after the document.
  for (std::string_view bad : {"", "{", "[1,]", "{'a':1}", "tru", "1e400", "\"\xff\"", "[1] 2"}) {
    EXPECT_FALSE(JSONValue::fromData(bad)) << bad;
  }
  // Nesting 300 deep is refused while 200 is accepted, so the depth limit lies between them.
  std::string deep(300, '[');
  deep += std::string(300, ']');
  EXPECT_FALSE(JSONValue::fromData(deep));
  std::string fits(200, '[');
  fits += std::string(200, ']');
  EXPECT_TRUE(JSONValue::fromData(fits));
}

// Boost 1.81 reads some of these one step off, so a pushed number drifted on
// every pass through the hub.
TEST(JSONValue, NumbersReadCorrectlyRoundedAndWriteBackExactly) {
  for (const char* text : {"1.8446744074674403e+24", "1844674407467440148448488", "1844674407370995516551615",
                           "2.2250738585072011e-308", "4.9e-324", "0.1", "-123456.789e-3"}) {
    auto value = parse(text);
    ASSERT_NE(value.ifNumber(), nullptr) << text;
    // strtod gives the reference double for each text. Encoding that value and parsing it again
    // must give the same double back.
    EXPECT_EQ(*value.ifNumber(), std::strtod(text, nullptr)) << text;
    auto again = parse(*value.encoded());
    EXPECT_EQ(*again.ifNumber(), *value.ifNumber()) << text;
  }
  // A negative zero written with an exponent keeps its sign and encodes as "-0".
  auto negativeZero = parse("-0e-6");
  EXPECT_TRUE(std::signbit(*negativeZero.ifNumber()));
  EXPECT_EQ(*JSONValue(*negativeZero.ifNumber()).encoded(), "-0");
  EXPECT_TRUE(std::signbit(*parse("-0").ifNumber()));
}

// A text that is not UTF-8 (from a path, a file name, a scanned link) still
// gives a document our reader accepts: each ill-formed part becomes U+FFFD.
TEST(JSONValue, WritesIllFormedUTF8AsReplacementCharacters) {
  struct Case {
    std::string text;
    std::string json;
  };
  const std::string fffd = "\xef\xbf\xbd";
  // A truncated but valid lead sequence becomes one U+FFFD. A sequence that can never be valid
  // gives one U+FFFD per byte: two for the overlong form, three for the surrogate, four past
  // U+10FFFF. Well-formed multibyte text passes through unchanged.
  for (const auto& [text, json] : {
           Case{"a\xff"
                "b",
                "\"a" + fffd + "b\""},
           Case{"\xe2\x82", "\"" + fffd + "\""},  // cut short
           Case{"\xe2\x82"
                "a",
                "\"" + fffd + "a\""},
           Case{"\xc0\xaf", "\"" + fffd + fffd + "\""},                        // overlong
           Case{"\xed\xa0\x80", "\"" + fffd + fffd + fffd + "\""},             // surrogate
           Case{"\xf4\x90\x80\x80", "\"" + fffd + fffd + fffd + fffd + "\""},  // past U+10FFFF
           Case{"\xe2\x82\xac \xf0\x9f\x98\x80 \xc3\xa9", "\"\xe2\x82\xac \xf0\x9f\x98\x80 \xc3\xa9\""},
       }) {
    auto encoded = JSONValue(text).encoded();
    ASSERT_TRUE(encoded);
    EXPECT_EQ(*encoded, json) << json;
    EXPECT_TRUE(JSONValue::fromData(*encoded)) << json;
  }
}

// Escapes fall anywhere in a text: at its ends, side by side, between plain runs.
TEST(JSONValue, EscapesQuotesBackslashesAndControlCharacters) {
  struct Case {
    std::string text;
    std::string json;
  };
  for (const auto& [text, json] : {
           Case{"", R"("")"},
           Case{"plain text", R"("plain text")"},
           Case{R"("quoted")", R"("\"quoted\"")"},
           Case{R"(a\b)", R"("a\\b")"},
           Case{"line\n\r\t\b\f", R"("line\n\r\t\b\f")"},
           Case{std::string("\0\x1f", 2) + "x\x7f", "\"\\u0000\\u001fx\x7f\""},
           Case{"\xc3\xa9\"\xff", "\"\xc3\xa9\\\"\xef\xbf\xbd\""},
       }) {
    auto encoded = JSONValue(text).encoded();
    ASSERT_TRUE(encoded);
    EXPECT_EQ(*encoded, json) << json;
    auto decoded = JSONValue::fromData(*encoded);
    ASSERT_TRUE(decoded) << json;
  }
}

TEST(JSONValue, FoundationObjectMirrorsTheValue) {
  auto object = parse(R"({"none": null, "list": [1, "x"]})").foundationObject();
  ASSERT_TRUE(object.is_object());
  EXPECT_TRUE(object.at("none").is_null());
  const auto& list = object.at("list").as_array();
  // Numbers come across as doubles, even when written as the integer 1.
  EXPECT_EQ(list[0].as_double(), 1.0);
  EXPECT_EQ(list[1].as_string(), "x");
}

}  // namespace
}  // namespace dovel
