/*
 * Tests the record coding layer. A type lists its JSON members in a static fields tuple, enums map
 * to texts through an enumTexts overload, and a variant of tagged records is told apart by a
 * "type" member. encodeJSON writes members in declaration order and leaves out empty optionals.
 * decodeJSON ignores unknown members and reports failures as a kind plus a member path.
 */
#include "DovelKit/JSON/RecordCoding.hpp"

#include <gtest/gtest.h>

// Test records live in dovel itself, where the record operator== is found.
namespace dovel {

enum class Shade { light, dark };
// Each enum value pairs with one exact text, and matching is case-sensitive: "Dark" is refused.
constexpr auto enumTexts(Shade) {
  return std::array{std::pair{Shade::light, std::string_view("light")},
                    std::pair{Shade::dark, std::string_view("dark")}};
}

struct Sample {
  std::string name;
  std::int64_t count = 1;  // a constructor default, never a decoding default
  double ts = 0;
  bool flag = false;
  JSONValue payload;
  std::optional<std::string> note;
  std::optional<Shade> shade;
  std::vector<std::int64_t> list;

  // The tuple order sets the encoding order: kValid lists name, count, ts, flag, payload, list,
  // with note and shade left out when empty.
  static constexpr auto fields = std::tuple{
      field("name", &Sample::name),   field("count", &Sample::count),     field("ts", &Sample::ts),
      field("flag", &Sample::flag),   field("payload", &Sample::payload), field("note", &Sample::note),
      field("shade", &Sample::shade), field("list", &Sample::list),
  };
};

// The tag is written as the "type" member; with no fields, that member is all a Ping holds.
struct Ping {
  static constexpr std::string_view tag = "ping";
  static constexpr auto fields = std::tuple{};
};
struct Show {
  static constexpr std::string_view tag = "show";
  std::string widgetId;
  std::optional<std::string> deviceId;
  static constexpr auto fields = std::tuple{field("widgetId", &Show::widgetId), field("deviceId", &Show::deviceId)};
};
using Message = std::variant<Ping, Show>;

namespace {

constexpr std::string_view kValid = R"({"name":"n","count":2,"ts":3,"flag":true,"payload":{"a":[1]},"list":[4,5]})";

TEST(RecordCoding, DecodesAndEncodesInDeclarationOrder) {
  // The members arrive shuffled, with an unknown "extra" and an explicit null note. The note
  // decodes as empty and is dropped when written back.
  auto sample = decodeJSON<Sample>(R"({"extra":9,"list":[4,5],"payload":{"a":[1]},"flag":true,
                                       "ts":3,"count":2,"name":"n","note":null})");
  ASSERT_TRUE(sample) << sample.error().message();
  EXPECT_FALSE(sample->note);
  EXPECT_EQ(*encodeJSON(*sample), kValid);
}

TEST(RecordCoding, FailureKindsAndPaths) {
  struct Case {
    std::string_view json;
    DecodeErrorKind kind;
    std::string_view path;
  };
  // A missing required member gives missingMember with an empty path, and so does a missing
  // JSONValue member. A wrong kind names its member, and no kind is coerced, so flag 1 and "true"
  // both fail. A null for a non-optional field is missingValue, and a fractional integer is
  // corruptedData. An array element's path reads "list[1]".
  const Case cases[] = {
      {R"({"count":2,"ts":3,"flag":true,"payload":1,"list":[]})", DecodeErrorKind::missingMember, ""},
      {R"({"name":"n","ts":3,"flag":true,"payload":1,"list":[]})", DecodeErrorKind::missingMember, ""},
      {R"({"name":1,"count":2,"ts":3,"flag":true,"payload":1,"list":[]})", DecodeErrorKind::wrongKind, "name"},
      {R"({"name":null,"count":2,"ts":3,"flag":true,"payload":1,"list":[]})", DecodeErrorKind::missingValue, "name"},
      {R"({"name":"n","count":2,"ts":3,"flag":1,"payload":1,"list":[]})", DecodeErrorKind::wrongKind, "flag"},
      {R"({"name":"n","count":2,"ts":3,"flag":"true","payload":1,"list":[]})", DecodeErrorKind::wrongKind, "flag"},
      {R"({"name":"n","count":2.5,"ts":3,"flag":true,"payload":1,"list":[]})", DecodeErrorKind::corruptedData, "count"},
      {R"({"name":"n","count":2,"ts":"3","flag":true,"payload":1,"list":[]})", DecodeErrorKind::wrongKind, "ts"},
      {R"({"name":"n","count":2,"ts":3,"flag":true,"list":[]})", DecodeErrorKind::missingMember, ""},
      {R"({"name":"n","count":2,"ts":3,"flag":true,"payload":1,"list":[1,"x"]})", DecodeErrorKind::wrongKind,
       "list[1]"},
      {R"({"name":"n","count":2,"ts":3,"flag":true,"payload":1,"list":[],"note":5})", DecodeErrorKind::wrongKind,
       "note"},
      {R"({"name":"n","count":2,"ts":3,"flag":true,"payload":1,"list":[],"shade":"Dark"})",
       DecodeErrorKind::corruptedData, "shade"},
      {R"([])", DecodeErrorKind::wrongKind, ""},
      {R"({"name":"n")", DecodeErrorKind::corruptedData, ""},
  };
  for (const auto& c : cases) {
    auto result = decodeJSON<Sample>(c.json);
    ASSERT_FALSE(result) << c.json;
    EXPECT_EQ(result.error().kind, c.kind) << c.json << ": " << result.error().message();
    EXPECT_EQ(result.error().path, c.path) << c.json;
  }
}

TEST(RecordCoding, IntegerFieldsSayWhyANumberIsRefused) {
  // 1e19 and 2^64-1 both exceed the largest int64, about 9.22e18. Fractions of either sign are
  // refused as not whole.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"2.5", "The number is not a whole number"},
      {"-0.25", "The number is not a whole number"},
      {"1e19", "The number does not fit a 64-bit integer"},
      {"18446744073709551615", "The number does not fit a 64-bit integer"},
  };
  for (const auto& [count, why] : cases) {
    auto json = R"({"name":"n","count":)" + std::string(count) + R"(,"ts":3,"flag":true,"payload":1,"list":[]})";
    auto result = decodeJSON<Sample>(json);
    ASSERT_FALSE(result) << json;
    EXPECT_NE(result.error().message().find(why), std::string::npos) << result.error().message();
  }
}

TEST(RecordCoding, NullJSONValueIsTheNullCase) {
  auto sample =
      decodeJSON<Sample>(R"({"name":"n","count":2,"ts":3.5,"flag":false,"payload":null,"list":[],"shade":"dark"})");
  ASSERT_TRUE(sample);
  EXPECT_TRUE(sample->payload.isNull());
  EXPECT_EQ(sample->shade, Shade::dark);
  EXPECT_EQ(*encodeJSON(*sample),
            R"({"name":"n","count":2,"ts":3.5,"flag":false,"payload":null,"shade":"dark","list":[]})");
}

TEST(RecordCoding, EqualityComparesTextsCanonically) {
  auto a = *decodeJSON<Sample>(kValid);
  auto b = a;
  EXPECT_EQ(a, b);
  // Record equality compares strings canonically, as JSONValue does, so the two accent spellings
  // are equal. A differing optional still makes the records unequal.
  a.name = "caf\xc3\xa9";
  b.name = "cafe\xcc\x81";
  EXPECT_EQ(a, b);
  b.note = "x";
  EXPECT_NE(a, b);
}

TEST(RecordCoding, NonFiniteNumbersAreRefused) {
  auto sample = *decodeJSON<Sample>(kValid);
  sample.ts = std::numeric_limits<double>::infinity();
  // A non-finite double makes encodeJSON return nothing instead of invalid JSON.
  EXPECT_FALSE(encodeJSON(sample));
}

TEST(RecordCoding, TaggedEnumerations) {
  // The alternative is chosen by "type". When encoding, "type" comes first and the null deviceId
  // is left out.
  auto show = decodeJSON<Message>(R"({"deviceId":null,"type":"show","widgetId":"w"})");
  ASSERT_TRUE(show);
  EXPECT_EQ(std::get<Show>(*show).widgetId, "w");
  EXPECT_EQ(*encodeJSON(*show), R"({"type":"show","widgetId":"w"})");
  EXPECT_EQ(*encodeJSON(Message{Ping{}}), R"({"type":"ping"})");
  // A Ping ignores members it does not declare, even one whose value has another record's field
  // name.
  EXPECT_TRUE(decodeJSON<Message>(R"({"type":"ping","widgetId":5})"));

  struct Case {
    std::string_view json;
    DecodeErrorKind kind;
  };
  // The failures are: no "type" gives missingMember, a non-string "type" gives wrongKind, an
  // unknown or differently cased tag gives corruptedData, and a known tag lacking a required field
  // gives missingMember.
  for (auto [json, kind] :
       {Case{R"({"widgetId":"w"})", DecodeErrorKind::missingMember}, Case{R"({"type":7})", DecodeErrorKind::wrongKind},
        Case{R"({"type":"Show","widgetId":"w"})", DecodeErrorKind::corruptedData},
        Case{R"({"type":"show"})", DecodeErrorKind::missingMember}}) {
    auto result = decodeJSON<Message>(json);
    ASSERT_FALSE(result) << json;
    EXPECT_EQ(result.error().kind, kind) << json;
  }
  // Variant equality compares the alternative first, then the fields.
  EXPECT_EQ(Message(Show{"w", std::nullopt}), Message(Show{"w", std::nullopt}));
  EXPECT_NE(Message(Show{"w", std::nullopt}), Message(Ping{}));
}

}  // namespace
}  // namespace dovel
