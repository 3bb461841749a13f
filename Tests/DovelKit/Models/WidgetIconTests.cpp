/*
 * Tests for the JSON form of a widget icon, which is a kind text plus a value string, and of the
 * widget source enumeration. Decoding accepts only the exact kind and source texts, fails with
 * corruptedData at the member's path for any other text, and encodes members in a fixed order.
 */
#include "DovelKit/Models/WidgetIcon.hpp"

#include <gtest/gtest.h>

#include "DecodeCases.hpp"

namespace dovel {
namespace {

using test::expectFailures;
using test::expectRoundTrips;

// Unknown members such as "size" are dropped. "kind" is written before "value", and an empty value
// is kept.
TEST(WidgetIcon, DecodesAndEncodesBothMembers) {
  expectRoundTrips<WidgetIcon>({
      {R"({"kind":"sfSymbol","value":"cpu"})", R"({"kind":"sfSymbol","value":"cpu"})"},
      {R"({"value":"🐦","kind":"emoji","size":3})", R"({"kind":"emoji","value":"🐦"})"},
      {R"({"kind":"png","value":""})", R"({"kind":"png","value":""})"},
  });
}

// Any kind text that is not an exact match, including a case change or a leading space, fails as
// corruptedData at "kind". A non-string kind fails as wrongKind instead.
TEST(WidgetIcon, KindTextsMatchExactly) {
  expectFailures<WidgetIcon>({
      {R"({"kind":"SFSymbol","value":"cpu"})", DecodeErrorKind::corruptedData, "kind"},
      {R"({"kind":"sf","value":"cpu"})", DecodeErrorKind::corruptedData, "kind"},
      {R"({"kind":"svg","value":"x"})", DecodeErrorKind::corruptedData, "kind"},
      {R"({"kind":" png","value":"x"})", DecodeErrorKind::corruptedData, "kind"},
      {R"({"kind":"emoji"})", DecodeErrorKind::missingMember, ""},
      {R"({"value":"cpu"})", DecodeErrorKind::missingMember, ""},
      {R"({"kind":"emoji","value":null})", DecodeErrorKind::missingValue, "value"},
      {R"({"kind":1,"value":"x"})", DecodeErrorKind::wrongKind, "kind"},
  });
  // The text lookup is case-sensitive, so "PNG" gives no value while "png" does.
  EXPECT_EQ(enumFromText<WidgetIcon::Kind>("png"), WidgetIcon::Kind::png);
  EXPECT_FALSE(enumFromText<WidgetIcon::Kind>("PNG"));
}

TEST(WidgetIcon, EqualityNeedsKindAndValue) {
  WidgetIcon cpu{WidgetIcon::Kind::sfSymbol, "cpu"};
  EXPECT_EQ(cpu, (WidgetIcon{WidgetIcon::Kind::sfSymbol, "cpu"}));
  EXPECT_NE(cpu, (WidgetIcon{WidgetIcon::Kind::sfSymbol, "memorychip"}));
  EXPECT_NE(cpu, (WidgetIcon{WidgetIcon::Kind::emoji, "cpu"}));
}

TEST(WidgetSource, DecodesOnlyExactTexts) {
  EXPECT_EQ(*decodeJSON<WidgetSource>(R"("mcp")"), WidgetSource::mcp);
  EXPECT_EQ(*encodeJSON(WidgetSource::builtin), R"("builtin")");
  // Each of these fails: a different case, an empty string, trailing space and a number in place
  // of a string.
  for (auto text : {R"("MCP")", R"("")", R"("cli ")", "1"}) {
    EXPECT_FALSE(decodeJSON<WidgetSource>(text)) << text;
  }
  EXPECT_EQ(enumText(WidgetSource::cli), "cli");
}

}  // namespace
}  // namespace dovel
