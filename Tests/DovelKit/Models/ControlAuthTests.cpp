/*
 * Checks the tagged authentication message type. Each case decodes from JSON keyed by "type" and,
 * when encoded back, drops members its case does not own. Malformed input is rejected with a
 * specific error kind and path, and values compare by case and by exact field text.
 */
#include "DovelKit/Models/ControlAuth.hpp"

#include <gtest/gtest.h>

#include "DecodeCases.hpp"

namespace dovel {
namespace {

using test::expectFailures;
using test::expectRoundTrips;

TEST(ControlAuth, EachCaseRoundTrips) {
  // Each pair is input, then expected output. Output member order follows the case, so nonce moves
  // after type. Response drops nonce, accepted drops nonce, and rejected drops reason.
  expectRoundTrips<ControlAuth>({
      {R"({"nonce":"n1","type":"challenge"})", R"({"type":"challenge","nonce":"n1"})"},
      {R"({"type":"response","deviceId":"d","mac":"ab","nonce":"n1"})",
       R"({"type":"response","deviceId":"d","mac":"ab"})"},
      {R"({"type":"accepted","nonce":"n"})", R"({"type":"accepted"})"},
      {R"({"type":"rejected","reason":"x"})", R"({"type":"rejected"})"},
  });
  auto response = decodeJSON<ControlAuth>(R"({"type":"response","deviceId":"d","mac":"ab"})");
  ASSERT_TRUE(response);
  EXPECT_EQ(std::get<controlauth::Response>(*response).deviceId, "d");
}

// A missing member reports an empty path, while a wrong kind or an unknown tag names the member.
// Tag matching is case sensitive, so "Challenge" fails as corrupted data.
TEST(ControlAuth, Failures) {
  expectFailures<ControlAuth>({
      {R"({"type":"challenge"})", DecodeErrorKind::missingMember, ""},
      {R"({"type":"challenge","nonce":5})", DecodeErrorKind::wrongKind, "nonce"},
      {R"({"type":"Challenge","nonce":"n"})", DecodeErrorKind::corruptedData, "type"},
      {R"({"type":"response","deviceId":"d"})", DecodeErrorKind::missingMember, ""},
      {R"({"nonce":"n"})", DecodeErrorKind::missingMember, ""},
      {R"({"type":null})", DecodeErrorKind::missingValue, "type"},
      {R"({"type":1})", DecodeErrorKind::wrongKind, "type"},
      {R"("accepted")", DecodeErrorKind::wrongKind, ""},
  });
}

TEST(ControlAuth, MacComparesExactly) {
  ControlAuth lower{controlauth::Response{"d", "abcd"}};
  ControlAuth upper{controlauth::Response{"d", "ABCD"}};
  // The two mac strings differ only in letter case, and equality treats them as different values.
  EXPECT_NE(lower, upper);
  EXPECT_EQ(lower, ControlAuth(controlauth::Response{"d", "abcd"}));
  EXPECT_NE(ControlAuth(controlauth::Accepted{}), ControlAuth(controlauth::Rejected{}));
}

}  // namespace
}  // namespace dovel
