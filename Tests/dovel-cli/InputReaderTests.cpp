#include "dovel-cli/InputReaders.hpp"

#include <gtest/gtest.h>

namespace dovel {
namespace {

TEST(InputReaders, NumberOptions) {
  const std::vector<std::pair<std::string, std::optional<std::int64_t>>> integers{
      {"500", 500},  {"+500", 500},      {"-3", -3},         {"1.5", std::nullopt}, {"abc", std::nullopt},
      {"", std::nullopt}, {" 5", std::nullopt}, {"5 ", std::nullopt}, {"+-5", std::nullopt},
      {"9223372036854775807", INT64_MAX}, {"9223372036854775808", std::nullopt},
  };
  for (const auto& [text, value] : integers) EXPECT_EQ(integerOption(text), value) << text;

  const std::vector<std::pair<std::string, std::optional<double>>> numbers{
      {"2.5", 2.5}, {"1e3", 1000.0}, {"10", 10.0}, {"-0.5", -0.5},
      {"", std::nullopt}, {" 1", std::nullopt}, {"1x", std::nullopt}, {"nan", std::nullopt}, {"inf", std::nullopt},
  };
  for (const auto& [text, value] : numbers) EXPECT_EQ(numberOption(text), value) << text;
}

TEST(InputReaders, DefaultName) {
  EXPECT_EQ(defaultName("dir/clock.html"), "clock");
  EXPECT_EQ(defaultName("clock"), "clock");
  EXPECT_EQ(defaultName("a.b.html"), "a.b");
  EXPECT_EQ(defaultName("dir.v2/clock"), "clock");
}

TEST(InputReaders, IconSpecifications) {
  EXPECT_EQ(*parseIcon("emoji:"), (WidgetIcon{WidgetIcon::Kind::emoji, ""}));
  EXPECT_EQ(*parseIcon("symbol:star"), (WidgetIcon{WidgetIcon::Kind::sfSymbol, "star"}));
  EXPECT_EQ(*parseIcon("sfSymbol:chart.bar.fill"), (WidgetIcon{WidgetIcon::Kind::sfSymbol, "chart.bar.fill"}));
  EXPECT_EQ(*parseIcon("emoji:a:b"), (WidgetIcon{WidgetIcon::Kind::emoji, "a:b"}));
}

TEST(InputReaders, InlineJSONOfAnyKind) {
  EXPECT_EQ(*readJSONArg("42"), JSONValue(42));
  EXPECT_EQ(*readJSONArg(R"({"a":1})"), JSONValue(JSONValue::Object{{"a", 1}}));
  EXPECT_EQ(*readJSONArg("null"), JSONValue());
  EXPECT_FALSE(readJSONArg("hello"));
}

}  // namespace
}  // namespace dovel
