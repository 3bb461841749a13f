/*
 * Tests the collection-store records: stored records with any JSON body, query options, put, query
 * and delete arguments and results, and relay settings. Query options are read from members at the
 * top level of the argument record. Optional members set to null are dropped on encode, and
 * members are written in a fixed order rather than in input order.
 */
#include "DovelKit/Models/StoreRecord.hpp"

#include <gtest/gtest.h>

#include "DecodeCases.hpp"
#include "DovelKit/Models/RelayInfo.hpp"

namespace dovel {
namespace {

using test::expectFailures;
using test::expectRoundTrips;
using K = DecodeErrorKind;

TEST(StoreRecords, Coding) {
  auto record = decodeJSON<StoreRecord>(R"({"id":7,"body":null,"ts":1.5})");
  ASSERT_TRUE(record);
  // A null body decodes to a default JSONValue, which equals the one built here.
  EXPECT_EQ(*record, (StoreRecord{7, JSONValue(), 1.5}));

  // order is kept as any string, even one like sideways, and a limit of 0 is a real value, not
  // absence.
  expectRoundTrips<StoreQuery>({
      {"{}", "{}"},
      {R"({"limit":null,"order":"sideways"})", R"({"order":"sideways"})"},
      {R"({"order":"asc","since":12,"limit":0})", R"({"limit":0,"since":12,"order":"asc"})"},
  });
  expectRoundTrips<StoreRecordsResult>({
      {R"({"records":[]})", R"({"records":[]})"},
      {R"({"records":[{"id":1,"body":{"a":[true]},"ts":2.25}]})",
       R"({"records":[{"id":1,"body":{"a":[true]},"ts":2.25}]})"},
  });
  expectRoundTrips<StorePutResult>({{R"({"ts":3,"id":9})", R"({"id":9,"ts":3})"}});
  // Unknown members such as collection are dropped from the delete result.
  expectRoundTrips<StoreDeleteResult>({{R"({"deleted":4,"collection":"notes"})", R"({"deleted":4})"}});

  expectFailures<StoreRecord>({
      {R"({"id":7,"ts":1.5})", K::missingMember, ""},
      {R"({"id":7.5,"body":1,"ts":1.5})", K::corruptedData, "id"},
      {R"({"id":1,"body":1,"ts":null})", K::missingValue, "ts"},
  });
  // Nested failures give a full path, naming the second record's id.
  expectFailures<StoreRecordsResult>({
      {"{}", K::missingMember, ""},
      {R"({"records":[{"id":1,"body":1,"ts":1},{"id":"2","body":1,"ts":1}]})", K::wrongKind, "records[1].id"},
  });
  expectFailures<StoreQuery>({{R"({"limit":"10"})", K::wrongKind, "limit"}});
  // Of several missing members, the first in declaration order is named.
  EXPECT_NE(decodeJSON<StoreRecord>(R"({"ts":1})").error().description.find("\"id\""), std::string::npos);
}

TEST(StoreRecords, EqualityCoversEveryFieldAndOrder) {
  StoreRecord a{1, JSONValue("x"), 1.0};
  StoreRecord b{2, JSONValue("y"), 1.0};
  EXPECT_FALSE(a == (StoreRecord{1, JSONValue("x"), 2.0}));
  EXPECT_EQ(a, (StoreRecord{1, JSONValue("x"), 1.0}));
  EXPECT_FALSE((StoreRecordsResult{{a, b}}) == (StoreRecordsResult{{b, a}}));
  // A limit of 0 differs from no limit.
  EXPECT_FALSE((StoreQuery{0}) == StoreQuery{});
}

TEST(StoreArguments, Coding) {
  auto put = decodeJSON<StorePutArgs>(R"({"id":"w","collection":"notes","body":{"t":"hi"}})");
  ASSERT_TRUE(put);
  // Without recordId the put names no target record; with 12 it names one, and a null body still
  // counts as a present body.
  EXPECT_FALSE(put->recordId);
  auto replace = decodeJSON<StorePutArgs>(R"({"id":"w","collection":"notes","body":null,"recordId":12})");
  ASSERT_TRUE(replace);
  EXPECT_EQ(replace->recordId, 12);
  EXPECT_TRUE(replace->body.isNull());

  auto clear = decodeJSON<StoreDeleteArgs>(R"({"id":"w","collection":"notes","recordId":null})");
  ASSERT_TRUE(clear);
  // A null recordId reads as absent.
  EXPECT_FALSE(clear->recordId);

  // A nested "query" object is no member of the record: the read is the empty query.
  auto nested = decodeJSON<StoreQueryArgs>(R"({"id":"w","collection":"c","query":{"limit":3}})");
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->query(), StoreQuery{});
  auto flat = decodeJSON<StoreQueryArgs>(R"({"id":"w","collection":"c","limit":3,"since":1.5,"order":"asc"})");
  ASSERT_TRUE(flat);
  // The flat limit, since and order members build the query 3, 1.5, asc.
  EXPECT_EQ(flat->query(), (StoreQuery{3, 1.5, "asc"}));

  // Empty strings, an empty array body and a negative recordId are all accepted, since only their
  // kinds are checked.
  expectRoundTrips<StorePutArgs>({{R"({"id":"","collection":"","body":[],"recordId":-1})",
                                   R"({"id":"","collection":"","body":[],"recordId":-1})"}});
  expectFailures<StorePutArgs>({
      {R"({"id":"w","collection":"c"})", K::missingMember, ""},
      {R"({"id":"w","collection":"c","body":1,"recordId":"12"})", K::wrongKind, "recordId"},
  });
  expectFailures<StoreDeleteArgs>({{R"({"id":"w","collection":null})", K::missingValue, "collection"}});
  expectFailures<StoreQueryArgs>({{R"({"id":"w","collection":"c","limit":1.5})", K::corruptedData, "limit"}});
  // With both id and collection missing, the error names id, the first declared.
  EXPECT_NE(decodeJSON<StorePutArgs>(R"({"body":1})").error().description.find("\"id\""), std::string::npos);
}

TEST(RelayInfo, Coding) {
  // A null baseURL and unknown extra members are dropped, and baseURL is written after enabled.
  expectRoundTrips<RelayInfo>({
      {R"({"enabled":false})", R"({"enabled":false})"},
      {R"({"enabled":true,"baseURL":null,"extra":1})", R"({"enabled":true})"},
      {R"({"baseURL":"https://r.example/h","enabled":true})", R"({"enabled":true,"baseURL":"https://r.example/h"})"},
  });
  expectFailures<RelayInfo>({
      {"{}", K::missingMember, ""},
      {R"({"enabled":1})", K::wrongKind, "enabled"},
      {R"({"enabled":true,"baseURL":3})", K::wrongKind, "baseURL"},
  });
  // An empty baseURL still counts as present.
  EXPECT_FALSE((RelayInfo{true}) == (RelayInfo{true, ""}));
}

}  // namespace
}  // namespace dovel
