/*
 * Tests the envelope that pairs a widget id and a timestamp with an arbitrary JSON payload. The
 * payload may be null or any nested value, all three members are required, and unknown members
 * such as seq are dropped.
 */
#include "DovelKit/Models/DataEnvelope.hpp"

#include <gtest/gtest.h>

#include "DecodeCases.hpp"

namespace dovel {
namespace {

using test::expectFailures;
using test::expectRoundTrips;

TEST(DataEnvelope, DataMayBeAnyValueIncludingNull) {
  expectRoundTrips<DataEnvelope>({
      {R"({"widgetId":"w","data":null,"ts":5})", R"({"widgetId":"w","data":null,"ts":5})"},
      {R"({"ts":5.5,"data":{"cpu":[1,"x",true]},"widgetId":"w","seq":9})",
       R"({"widgetId":"w","data":{"cpu":[1,"x",true]},"ts":5.5})"},
  });
  EXPECT_TRUE(decodeJSON<DataEnvelope>(R"({"widgetId":"w","data":null,"ts":5})")->data.isNull());
}

TEST(DataEnvelope, RequiredMembers) {
  expectFailures<DataEnvelope>({
      {R"({"widgetId":"w","ts":5})", DecodeErrorKind::missingMember, ""},
      {R"({"data":1,"ts":5})", DecodeErrorKind::missingMember, ""},
      {R"({"widgetId":"w","data":1})", DecodeErrorKind::missingMember, ""},
      {R"({"widgetId":"w","data":1,"ts":"5"})", DecodeErrorKind::wrongKind, "ts"},
      {R"({"widgetId":null,"data":1,"ts":5})", DecodeErrorKind::missingValue, "widgetId"},
  });
}

TEST(DataEnvelope, Equality) {
  auto a = *decodeJSON<DataEnvelope>(R"({"widgetId":"w","data":{"a":1,"b":2},"ts":5})");
  auto b = *decodeJSON<DataEnvelope>(R"({"widgetId":"w","data":{"b":2,"a":1},"ts":5})");
  // The two payloads differ only in key order and still compare equal, so object members compare
  // without regard to order; changing ts alone breaks equality.
  EXPECT_EQ(a, b);
  b.ts = 6;
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace dovel
