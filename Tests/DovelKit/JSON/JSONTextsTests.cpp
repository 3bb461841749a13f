/*
 * Tests JSON helpers that work on raw document text without building a value. compactJSONText
 * removes whitespace outside strings and counts object members, and valueTextsAt follows a path of
 * member names and "[]" steps to the value slices exactly as written. memberTexts lists one
 * object's members in order. The last test shows that a JSONValue read from text writes back its
 * original number spellings and member order, unless a member name repeats.
 */
#include "DovelKit/JSON/JSONTexts.hpp"

#include <gtest/gtest.h>

#include "DovelKit/JSON/JSONValue.hpp"

namespace dovel {
namespace {

TEST(JSONTexts, CompactingDropsOnlyTheSpaceBetweenTokens) {
  const struct {
    std::string_view json;
    std::string_view compact;
    std::size_t members;
  } cases[] = {
      {" { \"a b\" : [ 1.10 , 1e-7 , \"x  y\" ] ,\n\t\"c\\\" :\" : { } }\r\n",
       R"({"a b":[1.10,1e-7,"x  y"],"c\" :":{}})", 2},
      {R"(["a\\", "b : c", {"k":1}])", R"(["a\\","b : c",{"k":1}])", 1},
      {"12345678901234567890123", "12345678901234567890123", 0},
      {R"({"a":1,"a":2})", R"({"a":1,"a":2})", 2},
  };
  for (const auto& c : cases) {
    std::size_t members = 0;
    // members counts every object member in the document, nested and repeated ones included: the
    // first case has two in the outer object and none in "{ }". Whitespace inside strings and
    // number spellings such as 1.10 are kept.
    EXPECT_EQ(compactJSONText(c.json, members), c.compact) << c.json;
    EXPECT_EQ(members, c.members) << c.json;
  }
}

TEST(JSONTexts, APathLeadsToEachValueAsWritten) {
  using Texts = std::vector<std::string_view>;
  const struct {
    std::string_view json;
    std::vector<std::string_view> path;
    Texts texts;
  } cases[] = {
      {R"({"records":[{"id":1,"body":{"a":[1,{"body":2}]},"ts":1},{"body":"}\"]","id":2}]})",
       {"records", "[]", "body"},
       {R"({"a":[1,{"body":2}]})", R"("}\"]")"}},
      {R"( { "params" : { "name" : "x", "arguments" : { "body" : 1.10 } } } )",
       {"params", "arguments", "body"},
       {"1.10"}},
      // The last of a member named twice, as a parser keeps it.
      {R"({"a":1,"b":0,"a":[2, 3]})", {"a"}, {"[2, 3]"}},
      {R"({"k":"a\\","body":1e-7})", {"body"}, {"1e-7"}},
      {R"({"records":5})", {"records", "[]", "body"}, {}},
      {R"({"b\u006fdy":1})", {"body"}, {}},
      {R"([{"body":1},2,{"id":3}])", {"[]", "body"}, {"1"}},
  };
  for (const auto& c : cases) EXPECT_EQ(valueTextsAt(c.json, c.path), c.texts) << c.json;
}

TEST(JSONTexts, AnObjectsMembersAreListedInTheirOrderRepeatsIncluded) {
  const auto members = memberTexts(R"( { "a" : 1, "b":{"c":[1, "]"]} , "a":"x" } )");
  ASSERT_EQ(members.size(), 3u);
  const std::pair<std::string_view, std::string_view> expected[] = {
      {"a", "1"}, {"b", R"({"c":[1, "]"]})"}, {"a", R"("x")"}};
  for (std::size_t i = 0; i < members.size(); ++i) {
    EXPECT_EQ(members[i].name, expected[i].first);
    EXPECT_EQ(members[i].value, expected[i].second);
  }
  // A top-level array and an empty object both give no members.
  EXPECT_TRUE(memberTexts("[1]").empty());
  EXPECT_TRUE(memberTexts("{}").empty());
}

// A value read from text writes that text: what a double and a map would
// change stays as it came.
TEST(JSONTexts, AValueReadFromTextWritesItsNumbersAndOrderAsTheyCame) {
  const struct {
    std::string_view json;
    std::string_view written;
  } cases[] = {
      {R"({"messageId":1234567890123456789,"ok":9007199254740993})",
       R"({"messageId":1234567890123456789,"ok":9007199254740993})"},
      {"{ \"z\" : 1.10, \"a\" : [ 1e-7, 3.0, -0 ] }", R"({"z":1.10,"a":[1e-7,3.0,-0]})"},
      {R"("caf\u00e9")", R"("caf\u00e9")"},
      // A member named twice: the value holds the last, and writes what it holds.
      {R"({"a":1,"a":2.50})", R"({"a":2.5})"},
      {R"([{"x":1,"y":[{"k":1,"k":1}]}])", R"([{"x":1,"y":[{"k":1}]}])"},
  };
  // A repeated member makes the value fall back to the ordinary writer: only the last member
  // survives, and 2.50 is written as 2.5.
  for (const auto& c : cases) {
    auto value = JSONValue::fromData(c.json);
    ASSERT_TRUE(value) << c.json;
    EXPECT_EQ(*value->encoded(), c.written) << c.json;
  }
  // Members are still read by name, as numbers.
  auto value = JSONValue::fromData(R"({"ok":9007199254740993,"n":1.10})");
  ASSERT_TRUE(value && value->ifObject());
  EXPECT_EQ(*value->ifObject()->at("n").ifNumber(), 1.1);
  // Read as a double, 9007199254740993 rounds to 2^53, though encoding still writes the original
  // text.
  EXPECT_EQ(*value->ifObject()->at("ok").ifNumber(), 9007199254740992.0);
}

}  // namespace
}  // namespace dovel
