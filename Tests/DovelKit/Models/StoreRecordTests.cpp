#include "DovelKit/Models/StoreRecord.hpp"

#include <gtest/gtest.h>

#include "DovelKit/Models/RelayInfo.hpp"

namespace dovel {
namespace {

// Decodes `json` as T and, when `reencoded` is given, checks the written form.
template <class T>
void expectReads(std::string_view json, std::optional<std::string_view> reencoded = std::nullopt) {
  auto value = decodeJSON<T>(json);
  ASSERT_TRUE(value) << json << ": " << value.error().message();
  if (reencoded) EXPECT_EQ(*encodeJSON(*value), *reencoded) << json;
}

template <class T>
void expectFails(std::string_view json, DecodeErrorKind kind, std::string_view path) {
  auto value = decodeJSON<T>(json);
  ASSERT_FALSE(value) << json;
  EXPECT_EQ(value.error().kind, kind) << json;
  EXPECT_EQ(value.error().path, path) << json;
}

TEST(StoreRecords, Reading) {
  auto record = decodeJSON<StoreRecord>(R"({"id":7,"body":null,"ts":1.5})");
  ASSERT_TRUE(record);
  EXPECT_EQ(*record, (StoreRecord{7, JSONValue(), 1.5}));

  expectReads<StoreQuery>("{}", "{}");
  expectReads<StoreQuery>(R"({"limit":null,"order":"sideways"})", R"({"order":"sideways"})");
  expectReads<StoreQuery>(R"({"limit":0,"since":12,"order":"asc"})", R"({"limit":0,"since":12,"order":"asc"})");
  expectReads<StoreRecordsResult>(R"({"records":[]})", R"({"records":[]})");
  expectReads<StoreRecordsResult>(R"({"records":[{"id":1,"body":{"a":[true]},"ts":2.25}]})",
                                  R"({"records":[{"id":1,"body":{"a":[true]},"ts":2.25}]})");
  expectReads<StorePutResult>(R"({"ts":3,"id":9})", R"({"id":9,"ts":3})");
  expectReads<StoreDeleteResult>(R"({"deleted":4,"collection":"notes"})", R"({"deleted":4})");
}

TEST(StoreRecords, Failures) {
  using K = DecodeErrorKind;
  expectFails<StoreRecord>(R"({"id":7,"ts":1.5})", K::missingMember, "");
  expectFails<StoreRecord>(R"({"id":7.5,"body":1,"ts":1.5})", K::corruptedData, "id");
  expectFails<StoreRecord>(R"({"ts":1})", K::missingMember, "");  // names "id", the first
  expectFails<StoreRecord>(R"({"id":1,"body":1,"ts":null})", K::missingValue, "ts");
  expectFails<StoreRecordsResult>("{}", K::missingMember, "");
  expectFails<StoreRecordsResult>(R"({"records":[{"id":1,"body":1,"ts":1},{"id":"2","body":1,"ts":1}]})",
                                  K::wrongKind, "records[1].id");
  expectFails<StoreQuery>(R"({"limit":"10"})", K::wrongKind, "limit");
  EXPECT_NE(decodeJSON<StoreRecord>(R"({"ts":1})").error().description.find("\"id\""), std::string::npos);
}

TEST(StoreRecords, EqualityCoversEveryFieldAndOrder) {
  StoreRecord a{1, JSONValue("x"), 1.0};
  StoreRecord b{2, JSONValue("y"), 1.0};
  EXPECT_FALSE(a == (StoreRecord{1, JSONValue("x"), 2.0}));
  EXPECT_EQ(a, (StoreRecord{1, JSONValue("x"), 1.0}));
  EXPECT_FALSE((StoreRecordsResult{{a, b}}) == (StoreRecordsResult{{b, a}}));
  EXPECT_FALSE((StoreQuery{0}) == StoreQuery{});
}

TEST(StoreArguments, Reading) {
  auto put = decodeJSON<StorePutArgs>(R"({"id":"w","collection":"notes","body":{"t":"hi"}})");
  ASSERT_TRUE(put);
  EXPECT_FALSE(put->recordId);
  auto replace = decodeJSON<StorePutArgs>(R"({"id":"w","collection":"notes","body":null,"recordId":12})");
  ASSERT_TRUE(replace);
  EXPECT_EQ(replace->recordId, 12);
  EXPECT_TRUE(replace->body.isNull());

  auto clear = decodeJSON<StoreDeleteArgs>(R"({"id":"w","collection":"notes","recordId":null})");
  ASSERT_TRUE(clear);
  EXPECT_FALSE(clear->recordId);

  auto query = decodeJSON<StoreQueryArgs>(R"({"id":"w","collection":"c","query":{"limit":3}})");
  ASSERT_TRUE(query);
  EXPECT_EQ(query->query(), StoreQuery{});
  auto flat = decodeJSON<StoreQueryArgs>(R"({"id":"w","collection":"c","limit":3,"since":1.5,"order":"asc"})");
  ASSERT_TRUE(flat);
  EXPECT_EQ(flat->query(), (StoreQuery{3, 1.5, "asc"}));

  expectReads<StorePutArgs>(R"({"id":"","collection":"","body":[],"recordId":-1})",
                            R"({"id":"","collection":"","body":[],"recordId":-1})");
}

TEST(StoreArguments, Failures) {
  using K = DecodeErrorKind;
  expectFails<StorePutArgs>(R"({"id":"w","collection":"c"})", K::missingMember, "");
  expectFails<StorePutArgs>(R"({"body":1})", K::missingMember, "");
  expectFails<StorePutArgs>(R"({"id":"w","collection":"c","body":1,"recordId":"12"})", K::wrongKind, "recordId");
  expectFails<StoreDeleteArgs>(R"({"id":"w","collection":null})", K::missingValue, "collection");
  expectFails<StoreQueryArgs>(R"({"id":"w","collection":"c","limit":1.5})", K::corruptedData, "limit");
  EXPECT_NE(decodeJSON<StorePutArgs>(R"({"body":1})").error().description.find("\"id\""), std::string::npos);
}

TEST(RelayInfo, Coding) {
  expectReads<RelayInfo>(R"({"enabled":false})", R"({"enabled":false})");
  expectReads<RelayInfo>(R"({"enabled":true,"baseURL":null,"extra":1})", R"({"enabled":true})");
  expectReads<RelayInfo>(R"({"baseURL":"https://r.example/h","enabled":true})",
                         R"({"enabled":true,"baseURL":"https://r.example/h"})");
  expectFails<RelayInfo>("{}", DecodeErrorKind::missingMember, "");
  expectFails<RelayInfo>(R"({"enabled":1})", DecodeErrorKind::wrongKind, "enabled");
  expectFails<RelayInfo>(R"({"enabled":true,"baseURL":3})", DecodeErrorKind::wrongKind, "baseURL");
  EXPECT_FALSE((RelayInfo{true}) == (RelayInfo{true, ""}));
}

}  // namespace
}  // namespace dovel
