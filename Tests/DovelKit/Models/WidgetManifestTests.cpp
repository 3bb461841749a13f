/*
 * Tests for the JSON form of a widget manifest, which has five required members and several
 * optional ones. The tests cover how absent and null optionals are treated, which error kind and
 * path a bad member gives (including paths inside a nested icon or a list), and the defaults and
 * equality of a manifest built in code.
 */
#include "DovelKit/Models/WidgetManifest.hpp"

#include <gtest/gtest.h>

#include "DecodeCases.hpp"

namespace dovel {
namespace {

using test::expectFailures;
using test::expectRoundTrips;

// Holds only the required members: id, name, refreshMs, htmlHash and version.
constexpr std::string_view kMinimal = R"({"id":"w1","name":"CPU","refreshMs":1500,"htmlHash":"ab","version":2})";

TEST(WidgetManifest, OptionalMembersMissingNullOrPresent) {
  constexpr std::string_view kFull =
      R"({"id":"w1","name":"CPU","refreshMs":1500,"htmlHash":"ab","version":2,"publishedAt":1700000000.5,)"
      R"("icon":{"kind":"png","value":"cd"},"builtInSlug":"cpu","builtInVersion":3,"templateHash":"ab",)"
      R"("source":"builtin"})";
  // A null optional decodes the same as an absent one. The unknown "later" member is dropped.
  // Absent optionals are left out of the encoding, so the second input encodes back to kMinimal.
  expectRoundTrips<WidgetManifest>({
      {kMinimal, kMinimal},
      {R"({"id":"w1","name":"CPU","refreshMs":1500,"htmlHash":"ab","version":2,"publishedAt":null,"icon":null,)"
       R"("builtInSlug":null,"builtInVersion":null,"templateHash":null,"source":null,"later":{"x":1}})",
       kMinimal},
      {kFull, kFull},
  });
  auto manifest = *decodeJSON<WidgetManifest>(kMinimal);
  EXPECT_FALSE(manifest.publishedAt || manifest.icon || manifest.builtInSlug || manifest.builtInVersion ||
               manifest.templateHash || manifest.source);
}

// Any bad member makes the whole manifest fail. A fractional refreshMs such as 1.5 is
// corruptedData rather than wrongKind. An error inside the icon carries the "icon" prefix, or
// "icon.kind" when the kind text is bad.
TEST(WidgetManifest, FailsAsAWhole) {
  expectFailures<WidgetManifest>({
      {R"({"id":"w1","name":"CPU","refreshMs":1500,"htmlHash":"ab"})", DecodeErrorKind::missingMember, ""},
      {R"({"id":"w1","name":"CPU","refreshMs":1500,"htmlHash":"ab","version":null})", DecodeErrorKind::missingValue,
       "version"},
      {R"({"id":"w1","name":"CPU","refreshMs":1.5,"htmlHash":"ab","version":1})", DecodeErrorKind::corruptedData,
       "refreshMs"},
      {R"({"id":"w1","name":"CPU","refreshMs":1500,"htmlHash":"ab","version":1,"source":"agent"})",
       DecodeErrorKind::corruptedData, "source"},
      {R"({"id":"w1","name":"CPU","refreshMs":1500,"htmlHash":"ab","version":1,"icon":{"kind":"emoji"}})",
       DecodeErrorKind::missingMember, "icon"},
      {R"({"id":"w1","name":"CPU","refreshMs":1500,"htmlHash":"ab","version":1,"icon":{"kind":"svg","value":"x"}})",
       DecodeErrorKind::corruptedData, "icon.kind"},
  });
  // The second manifest uses "CLI", so exact source matching fails it, and the path shows it as
  // element 1 of the list.
  auto list = decodeJSON<std::vector<WidgetManifest>>(
      std::string("[") + std::string(kMinimal) +
      R"(,{"id":"w2","name":"n","refreshMs":1,"htmlHash":"h","version":1,"source":"CLI"}])");
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().path, "[1].source");
}

TEST(WidgetManifest, ConstructionDefaultsAndEquality) {
  // Built from four values, the manifest gets version 1 and no optionals.
  WidgetManifest manifest{"w1", "CPU", 1500, "ab"};
  EXPECT_EQ(manifest.version, 1);
  auto later = manifest;
  later.publishedAt = 5;
  // Equality covers the optional members too. Clearing publishedAt with reset() makes the copies
  // equal again.
  EXPECT_NE(manifest, later);
  EXPECT_EQ(manifest.id, later.id);
  later.publishedAt.reset();
  EXPECT_EQ(manifest, later);
  later.icon = WidgetIcon{WidgetIcon::Kind::emoji, "x"};
  EXPECT_NE(manifest, later);
}

}  // namespace
}  // namespace dovel
