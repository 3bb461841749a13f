/*
 * Tests for the JSON form of a widget capability, a value tagged by its "type" text and holding a
 * kind-specific payload. Each test decodes text, encodes the decoded value again and compares the
 * output with an expected JSON string, using the shared helpers from DecodeCases.hpp. The tests
 * also check the error kind and path reported when decoding fails, the human description, whether
 * a capability counts as advanced, and equality.
 */
#include "DovelKit/Models/WidgetCapability.hpp"

#include <gtest/gtest.h>

#include "DecodeCases.hpp"

namespace dovel {
namespace {

using test::expectFailures;
using test::expectRoundTrips;

// Encoding drops members the kind does not use, such as "url" on launch-app or "note" on
// raw-command. It always writes "type" first. A missing or null "method" becomes "GET". The
// method's case, an empty app name and spaces around a command are all kept as given.
TEST(WidgetCapability, DecodesAndEncodesEachKind) {
  expectRoundTrips<WidgetCapability>({
      {R"({"type":"launch-app","app":"Safari","url":"ignored"})", R"({"type":"launch-app","app":"Safari"})"},
      {R"({"path":"/bin/x.sh","type":"run-script"})", R"({"type":"run-script","path":"/bin/x.sh"})"},
      {R"({"type":"http-request","url":"http://h/p"})", R"({"type":"http-request","method":"GET","url":"http://h/p"})"},
      {R"({"type":"http-request","method":null,"url":"u"})", R"({"type":"http-request","method":"GET","url":"u"})"},
      {R"({"type":"http-request","method":"post","url":"u"})", R"({"type":"http-request","method":"post","url":"u"})"},
      {R"({"type":"raw-command","command":" ls -l ","note":1})", R"({"type":"raw-command","command":" ls -l "})"},
      {R"({"type":"launch-app","app":""})", R"({"type":"launch-app","app":""})"},
  });
  // A decoded request with its method left out compares equal to one built with "GET", so the
  // default is part of the value and is not added only when encoding.
  auto request = *decodeJSON<WidgetCapability>(R"({"type":"http-request","url":"u"})");
  EXPECT_EQ(request, WidgetCapability::httpRequest("GET", "u"));
}

// A missing member is reported with the path of the object that lacks it, which here is the root
// "". The "method":1 row also lacks "url", yet it fails as wrongKind on "method", so the method is
// checked before the url.
TEST(WidgetCapability, Failures) {
  expectFailures<WidgetCapability>({
      {R"({"app":"Safari"})", DecodeErrorKind::missingMember, ""},
      {R"({"type":null,"app":"Safari"})", DecodeErrorKind::missingValue, "type"},
      {R"({"type":["launch-app"]})", DecodeErrorKind::wrongKind, "type"},
      {R"({"type":"launch-app"})", DecodeErrorKind::missingMember, ""},
      {R"({"type":"launch-app","app":null})", DecodeErrorKind::missingValue, "app"},
      {R"({"type":"http-request","method":1})", DecodeErrorKind::wrongKind, "method"},
      {R"({"type":"http-request","method":"GET"})", DecodeErrorKind::missingMember, ""},
      {R"({"type":"raw-command","command":7})", DecodeErrorKind::wrongKind, "command"},
      {R"("launch-app")", DecodeErrorKind::wrongKind, ""},
      {R"(null)", DecodeErrorKind::missingValue, ""},
  });
}

// Kind tags match only when the text is exact: case, spaces and an empty tag are all rejected. The
// error quotes the tag unchanged inside the description.
TEST(WidgetCapability, UnknownTypeQuotesTheTextAsReceived) {
  for (std::string_view tag : {"Launch-App", " launch-app", "launchApp", ""}) {
    auto json = R"({"type":")" + std::string(tag) + R"(","app":"x"})";
    auto result = decodeJSON<WidgetCapability>(json);
    ASSERT_FALSE(result) << json;
    EXPECT_EQ(result.error().kind, DecodeErrorKind::corruptedData);
    EXPECT_EQ(result.error().path, "type");
    EXPECT_EQ(result.error().description, "unknown capability type '" + std::string(tag) + "'");
  }
  // Inside an action the path leads through the enclosing member.
  auto nested = decodeJSON<std::vector<WidgetCapability>>(R"([{"type":"launch-app","app":"x"},{"type":"ssh"}])");
  ASSERT_FALSE(nested);
  // The array index comes first in the path, before the member name.
  EXPECT_EQ(nested.error().path, "[1].type");
}

// The description is a fixed prefix followed by the payload as stored. An empty app name therefore
// leaves "Launch " with its trailing space. Only the raw-command kind is advanced.
TEST(WidgetCapability, DescriptionsAndAdvancedKind) {
  struct Case {
    WidgetCapability capability;
    std::string_view description;
    bool advanced;
  };
  const Case cases[] = {
      {WidgetCapability::launchApp("Safari"), "Launch Safari", false},
      {WidgetCapability::launchApp(""), "Launch ", false},
      {WidgetCapability::runScript("/usr/local/bin/x.sh"), "Run script /usr/local/bin/x.sh", false},
      {WidgetCapability::httpRequest("post", "http://h/p"), "Send post request to http://h/p", false},
      {WidgetCapability::rawCommand("say hi"), "\u26A0\uFE0F Run any command: say hi", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.capability.humanDescription(), c.description);
    EXPECT_EQ(c.capability.isAdvanced(), c.advanced) << c.description;
  }
  // Each of the two escaped code points takes three UTF-8 bytes. The 18 characters of " Run any
  // command: " bring the prefix to 24 bytes.
  EXPECT_EQ(std::string_view("\u26A0\uFE0F Run any command: ").size(), 24u);
}

// Equality compares the kind and every payload field exactly. The method's case counts, and the
// same text under different kinds is not equal.
TEST(WidgetCapability, EqualityComparesKindAndPayloadExactly) {
  EXPECT_NE(WidgetCapability::httpRequest("GET", "u"), WidgetCapability::httpRequest("get", "u"));
  EXPECT_NE(WidgetCapability::httpRequest("GET", "u"), WidgetCapability::httpRequest("GET", "v"));
  EXPECT_NE(WidgetCapability::launchApp("x"), WidgetCapability::runScript("x"));
  EXPECT_EQ(WidgetCapability::rawCommand("ls"), WidgetCapability::rawCommand("ls"));
}

}  // namespace
}  // namespace dovel
