/*
 * Tests JSON decoding and encoding of the action records through the expectRoundTrips and
 * expectFailures helpers. Each round trip pairs an input with the encoding expected after decoding
 * it. Each failure pairs an input with an error kind and the member path reported. ActionSpec and
 * ActionDefinition run as one typed suite because they share one JSON form. RegisterActionArgs
 * adds a widgetId ahead of that form, and ActionInvocation wraps a single args value.
 */
#include "DovelKit/Models/Action.hpp"

#include <gtest/gtest.h>

#include "DecodeCases.hpp"

namespace dovel {
namespace {

using test::expectFailures;
using test::expectRoundTrips;

// The canonical encoding: description and argKeys are left out when absent, but
// requiresConfirmation is written even when false.
constexpr std::string_view kMinimal =
    R"({"actionId":"open","capability":{"type":"launch-app","app":"Safari"},"requiresConfirmation":false})";

template <class T>
class ActionSpecAndDefinition : public ::testing::Test {};
using ActionRecords = ::testing::Types<ActionSpec, ActionDefinition>;
TYPED_TEST_SUITE(ActionSpecAndDefinition, ActionRecords);

// Null optionals and unknown members are dropped on encoding, an empty argKeys is kept as [], and
// an http-request capability without a method is encoded with "GET".
TYPED_TEST(ActionSpecAndDefinition, DecodesAndEncodes) {
  expectRoundTrips<TypeParam>({
      {kMinimal, kMinimal},
      {R"({"actionId":"open","capability":{"type":"launch-app","app":"Safari"},"description":null,)"
       R"("argKeys":null,"requiresConfirmation":false,"extra":1})",
       kMinimal},
      {R"({"actionId":"go","capability":{"type":"http-request","url":"u"},"description":"d","argKeys":[],"requiresConfirmation":true})",
       R"({"actionId":"go","capability":{"type":"http-request","method":"GET","url":"u"},"description":"d","argKeys":[],"requiresConfirmation":true})"},
      // The tool schemas leave the flag optional: missing reads as false.
      {R"({"actionId":"open","capability":{"type":"launch-app","app":"Safari"}})", kMinimal},
  });
}

// A missing flag reads as false, but an explicit null is missingValue. A bad array element is
// reported with its index, and an unknown capability type is corruptedData at capability.type.
TYPED_TEST(ActionSpecAndDefinition, Failures) {
  expectFailures<TypeParam>({
      {R"({"capability":{"type":"launch-app","app":"Safari"},"requiresConfirmation":true})",
       DecodeErrorKind::missingMember, ""},
      {R"({"actionId":"open","capability":{"type":"launch-app","app":"Safari"},"requiresConfirmation":null})",
       DecodeErrorKind::missingValue, "requiresConfirmation"},
      {R"({"actionId":"open","capability":{"type":"launch-app","app":"x"},"argKeys":["a",1],"requiresConfirmation":true})",
       DecodeErrorKind::wrongKind, "argKeys[1]"},
      {R"({"actionId":"open","capability":{"type":"ssh","app":"x"},"requiresConfirmation":true})",
       DecodeErrorKind::corruptedData, "capability.type"},
      {R"({"actionId":"open","capability":"launch-app","requiresConfirmation":true})", DecodeErrorKind::wrongKind,
       "capability"},
  });
}

TYPED_TEST(ActionSpecAndDefinition, EmptyArgKeysIsNotAbsent) {
  // The two-argument form leaves the flag false and argKeys absent, which equals decoding
  // kMinimal.
  TypeParam open{"open", WidgetCapability::launchApp("Safari")};
  EXPECT_FALSE(open.requiresConfirmation);
  auto restricted = open;
  restricted.argKeys = std::vector<std::string>{};
  EXPECT_NE(open, restricted);
  EXPECT_EQ(open, *decodeJSON<TypeParam>(kMinimal));
}

// True when a type has a callable definition() member; used to show which records convert.
template <class T>
concept HasDefinition = requires(const T& action) {
  action.definition();
};

// Converting drops widgetId, so two registrations that differ only in widget give the same
// definition. ActionDefinition itself has no definition() and is a distinct type.
TEST(Action, Conversions) {
  ActionSpec spec{"go", WidgetCapability::httpRequest("POST", "u"), "d", std::vector<std::string>{"a"}, true};
  ActionDefinition expected{"go", WidgetCapability::httpRequest("POST", "u"), "d", std::vector<std::string>{"a"}, true};
  EXPECT_EQ(spec.definition(), expected);
  RegisterActionArgs one{"w1", "go", WidgetCapability::httpRequest("POST", "u"), "d", std::vector<std::string>{"a"},
                         true};
  auto other = one;
  other.widgetId = "w2";
  EXPECT_EQ(one.definition(), expected);
  EXPECT_EQ(other.definition(), expected);
  static_assert(HasDefinition<ActionSpec> && !HasDefinition<ActionDefinition>);
  static_assert(!std::is_same_v<ActionSpec, ActionDefinition>);
}

TEST(RegisterActionArgs, WidgetIdComesFirstAndIsRequired) {
  constexpr std::string_view kBody =
      R"({"widgetId":"w","actionId":"open","capability":{"type":"launch-app","app":"Safari"},"requiresConfirmation":false})";
  expectRoundTrips<RegisterActionArgs>({
      {kBody, kBody},
      {R"({"widgetId":"w","actionId":"open","capability":{"type":"launch-app","app":"Safari"}})", kBody},
  });
  // kMinimal lacks widgetId, so it fails with missingMember.
  expectFailures<RegisterActionArgs>({{kMinimal, DecodeErrorKind::missingMember, ""}});
}

TEST(ActionInvocation, ArgsIsAnyValueButMustBePresent) {
  // args accepts any JSON value, null included, and other members are dropped. Only a missing args
  // fails.
  expectRoundTrips<ActionInvocation>({
      {R"({"args":null})", R"({"args":null})"},
      {R"({"args":{"k":[1,"x"]}})", R"({"args":{"k":[1,"x"]}})"},
      {R"({"args":"t"})", R"({"args":"t"})"},
      {R"({"args":2.5})", R"({"args":2.5})"},
      {R"({"args":false,"x":1})", R"({"args":false})"},
  });
  expectFailures<ActionInvocation>({{R"({})", DecodeErrorKind::missingMember, ""}});
  // Values compare as JSON numbers, so 1 equals 1.0, while a boolean never equals a number.
  EXPECT_EQ(ActionInvocation{JSONValue(1)}, ActionInvocation{JSONValue(1.0)});
  EXPECT_NE(ActionInvocation{JSONValue(1)}, ActionInvocation{JSONValue(true)});
}

}  // namespace
}  // namespace dovel
