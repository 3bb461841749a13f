/*
 * Tests for the JSON form of a widget version entry and its identity. The optional note and
 * builtInVersion are left out when absent, while isCurrent is always written and is required when
 * decoding. The id() value is separate from equality.
 */
#include "DovelKit/Models/WidgetVersion.hpp"

#include <gtest/gtest.h>

#include "DecodeCases.hpp"

namespace dovel {
namespace {

using test::expectFailures;
using test::expectRoundTrips;

TEST(WidgetVersion, DecodesAndEncodes) {
  // isCurrent is written even when false, while absent optionals are not.
  constexpr std::string_view kMinimal = R"({"version":3,"htmlHash":"ab","updatedAt":17,"isCurrent":false})";
  // Members are written back in a fixed order whatever order they arrived in. A whole updatedAt
  // stays 17, and 17.25 keeps its fraction.
  expectRoundTrips<WidgetVersion>({
      {kMinimal, kMinimal},
      {R"({"isCurrent":false,"note":null,"builtInVersion":null,"updatedAt":17,"htmlHash":"ab","version":3})", kMinimal},
      {R"({"version":3,"htmlHash":"ab","updatedAt":17.25,"note":"fix","isCurrent":true,"builtInVersion":2})",
       R"({"version":3,"htmlHash":"ab","updatedAt":17.25,"note":"fix","isCurrent":true,"builtInVersion":2})"},
  });
}

// isCurrent is not defaulted on decoding. It must be a JSON boolean, so 1 and "true" both fail as
// wrongKind, and a quoted updatedAt fails the same way.
TEST(WidgetVersion, IsCurrentIsRequiredOnDecoding) {
  expectFailures<WidgetVersion>({
      {R"({"version":3,"htmlHash":"ab","updatedAt":17})", DecodeErrorKind::missingMember, ""},
      {R"({"version":3,"htmlHash":"ab","updatedAt":17,"isCurrent":null})", DecodeErrorKind::missingValue, "isCurrent"},
      {R"({"version":3,"htmlHash":"ab","updatedAt":17,"isCurrent":1})", DecodeErrorKind::wrongKind, "isCurrent"},
      {R"({"version":3,"htmlHash":"ab","updatedAt":17,"isCurrent":"true"})", DecodeErrorKind::wrongKind, "isCurrent"},
      {R"({"version":3,"htmlHash":"ab","updatedAt":"17","isCurrent":true})", DecodeErrorKind::wrongKind, "updatedAt"},
  });
}

TEST(WidgetVersion, ConstructionIdentityAndEquality) {
  // Built from three values, isCurrent defaults to false.
  WidgetVersion first{3, "ab", 17};
  EXPECT_FALSE(first.isCurrent);
  auto noted = first;
  noted.note = "fix";
  // id() does not depend on the note, but equality does.
  EXPECT_EQ(first.id(), noted.id());
  EXPECT_NE(first, noted);
}

}  // namespace
}  // namespace dovel
