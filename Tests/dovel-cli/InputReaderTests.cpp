/*
 * Checks defaultName, parseIcon and readJSONArg on small inline inputs.
 */
#include "dovel-cli/InputReaders.hpp"

#include <gtest/gtest.h>

namespace dovel {
namespace {

TEST(InputReaders, DefaultName) {
  EXPECT_EQ(defaultName("dir/clock.html"), "clock");
  EXPECT_EQ(defaultName("clock"), "clock");
  // Only the final ".html" is dropped.
  EXPECT_EQ(defaultName("a.b.html"), "a.b");
  // A dot in a folder name does not count as an extension.
  EXPECT_EQ(defaultName("dir.v2/clock"), "clock");
}

TEST(InputReaders, IconSpecifications) {
  EXPECT_EQ(*parseIcon("symbol:star"), (WidgetIcon{WidgetIcon::Kind::sfSymbol, "star"}));
  EXPECT_EQ(*parseIcon("sfSymbol:chart.bar.fill"), (WidgetIcon{WidgetIcon::Kind::sfSymbol, "chart.bar.fill"}));
  // Only the first colon splits, so the emoji text may contain colons.
  EXPECT_EQ(*parseIcon("emoji:a:b"), (WidgetIcon{WidgetIcon::Kind::emoji, "a:b"}));
}

TEST(InputReaders, InlineJSONOfAnyKind) {
  EXPECT_EQ(*readJSONArg("42"), JSONValue(42));
  EXPECT_EQ(*readJSONArg(R"({"a":1})"), JSONValue(JSONValue::Object{{"a", 1}}));
  EXPECT_EQ(*readJSONArg("null"), JSONValue());
  // A bare word is not JSON, so no value comes back.
  EXPECT_FALSE(readJSONArg("hello"));
}

}  // namespace
}  // namespace dovel
