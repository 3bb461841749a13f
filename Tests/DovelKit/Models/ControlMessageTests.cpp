/*
 * Exercises the control message variant: every case round-trips through JSON with its "type" tag,
 * and members a case does not hold are dropped on encode. Decoding failures carry a kind and a
 * member path. Equality requires both the same case and the same fields.
 */
#include "DovelKit/Models/ControlMessage.hpp"

#include <gtest/gtest.h>

#include "DecodeCases.hpp"

namespace dovel {
namespace {

using test::expectFailures;
using test::expectRoundTrips;

TEST(ControlMessage, EachCaseRoundTrips) {
  // Extra members vanish on encode: reload keeps widgetId but not id, ping keeps nothing, and
  // disconnect keeps id while ignoring deviceId.
  expectRoundTrips<ControlMessage>({
      {R"({"type":"setActiveWidget","id":"w"})", R"({"type":"setActiveWidget","id":"w"})"},
      {R"({"type":"reload","widgetId":"w","id":"other"})", R"({"type":"reload","widgetId":"w"})"},
      {R"({"type":"appearance","dark":true})", R"({"type":"appearance","dark":true})"},
      {R"({"type":"birdColor","index":4})", R"({"type":"birdColor","index":4})"},
      {R"({"type":"ping","id":"x"})", R"({"type":"ping"})"},
      {R"({"type":"hotkeyHints","on":false})", R"({"type":"hotkeyHints","on":false})"},
      {R"({"type":"showLauncher"})", R"({"type":"showLauncher"})"},
      {R"({"type":"openWidget","id":"w"})", R"({"type":"openWidget","id":"w"})"},
      {R"({"type":"disconnect","id":"d","deviceId":"ignored"})", R"({"type":"disconnect","id":"d"})"},
      {R"({"type":"offline"})", R"({"type":"offline"})"},
      {R"({"type":"macReady","ready":true})", R"({"type":"macReady","ready":true})"},
  });
}

TEST(ControlMessage, DisconnectCarriesTheDeviceUnderId) {
  // Disconnect's field is named deviceId in code but travels as the JSON member "id", in both
  // directions.
  EXPECT_EQ(*encodeJSON(ControlMessage{control::Disconnect{"dev-1"}}), R"({"type":"disconnect","id":"dev-1"})");
  auto decoded = decodeJSON<ControlMessage>(R"({"type":"disconnect","id":"dev-1"})");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(std::get<control::Disconnect>(*decoded).deviceId, "dev-1");
}

TEST(ControlMessage, Failures) {
  // Disconnect with only deviceId fails because id is its wire member. An integer index rejects
  // 2.5 as corrupted data but "4" as the wrong kind, and booleans do not accept 1.
  expectFailures<ControlMessage>({
      {R"({"type":"disconnect","deviceId":"d"})", DecodeErrorKind::missingMember, ""},
      {R"({"type":"birdColor","index":2.5})", DecodeErrorKind::corruptedData, "index"},
      {R"({"type":"birdColor","index":"4"})", DecodeErrorKind::wrongKind, "index"},
      {R"({"type":"appearance","dark":1})", DecodeErrorKind::wrongKind, "dark"},
      {R"({"type":"macReady","ready":null})", DecodeErrorKind::missingValue, "ready"},
      {R"({"type":"setactivewidget","id":"w"})", DecodeErrorKind::corruptedData, "type"},
      {R"({"id":"w"})", DecodeErrorKind::missingMember, ""},
  });
}

TEST(ControlMessage, EqualityNeedsTheSameCase) {
  EXPECT_EQ(ControlMessage(control::OpenWidget{"w"}), ControlMessage(control::OpenWidget{"w"}));
  EXPECT_NE(ControlMessage(control::OpenWidget{"w"}), ControlMessage(control::SetActiveWidget{"w"}));
  EXPECT_NE(ControlMessage(control::OpenWidget{"w"}), ControlMessage(control::OpenWidget{"v"}));
}

}  // namespace
}  // namespace dovel
