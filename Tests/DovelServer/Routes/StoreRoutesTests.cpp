#include <gtest/gtest.h>

#include "support/RunningHub.hpp"

namespace dovel::test {
namespace {

class StoreRoutesTest : public ::testing::Test {
 protected:
  RunningHub hub_;
};

TEST_F(StoreRoutesTest, InsertsQueriesReplacesAndDeletes) {
  auto put = decodeJSON<StorePutResult>(hub_.admin("POST", "/admin/store/w1/notes", R"({"t":1})")->body);
  ASSERT_TRUE(put);
  ASSERT_EQ(hub_.admin("POST", "/admin/store/w1/notes", "5")->status, 200);

  auto records = decodeJSON<StoreRecordsResult>(hub_.admin("GET", "/admin/store/w1/notes?order=asc")->body);
  ASSERT_TRUE(records);
  ASSERT_EQ(records->records.size(), 2u);
  EXPECT_EQ(records->records[0].body, JSONValue(JSONValue::Object{{"t", 1}}));
  EXPECT_EQ(records->records[1].body, JSONValue(5));
  // A limit that is not an integer is no limit.
  EXPECT_EQ(decodeJSON<StoreRecordsResult>(hub_.admin("GET", "/admin/store/w1/notes?limit=abc")->body)->records.size(),
            2u);
  EXPECT_EQ(decodeJSON<StoreRecordsResult>(hub_.admin("GET", "/admin/store/w1/notes?limit=%2B1")->body)->records.size(),
            1u);

  const auto id = std::to_string(put->id);
  auto replaced = hub_.admin("PUT", "/admin/store/w1/notes/+" + id, R"({"t":2})");
  EXPECT_EQ(decodeJSON<StorePutResult>(replaced->body)->id, put->id);
  EXPECT_EQ(hub_.admin("PUT", "/admin/store/w1/notes/999", "1")->status, 404);
  EXPECT_EQ(hub_.admin("DELETE", "/admin/store/w1/notes/-3")->body, R"({"deleted":0})");
  EXPECT_EQ(hub_.admin("DELETE", "/admin/store/w1/notes/" + id)->body, R"({"deleted":1})");
  EXPECT_EQ(hub_.admin("DELETE", "/admin/store/w1/notes")->body, R"({"deleted":1})");
  EXPECT_EQ(hub_.admin("GET", "/admin/store/w1/notes")->body, R"({"records":[]})");
}

TEST_F(StoreRoutesTest, RefusesBadPathsAndBodies) {
  for (const char* recordId : {"abc", "1.5", "99999999999999999999", "+"}) {
    SCOPED_TRACE(recordId);
    EXPECT_EQ(hub_.admin("PUT", std::string("/admin/store/w1/notes/") + recordId, "1")->status, 400);
    EXPECT_EQ(hub_.admin("DELETE", std::string("/admin/store/w1/notes/") + recordId)->status, 400);
  }
  EXPECT_EQ(hub_.admin("POST", "/admin/store/w1/notes", "hello")->status, 422);
  EXPECT_EQ(hub_.admin("POST", "/admin/store/w1/notes", "")->status, 422);
  EXPECT_EQ(hub_.admin("PUT", "/admin/store/w1/notes/1", "hello")->status, 422);

  const std::string longName(65, 'c');
  EXPECT_EQ(hub_.admin("POST", "/admin/store/w1/" + longName, "1")->status, 400);
  EXPECT_EQ(hub_.admin("PUT", "/admin/store/w1/" + longName + "/1", "1")->status, 404);
  EXPECT_EQ(hub_.admin("GET", "/admin/store/w1/" + longName)->body, R"({"records":[]})");
  EXPECT_EQ(hub_.admin("DELETE", "/admin/store/w1/" + longName + "/1")->body, R"({"deleted":0})");
}

TEST_F(StoreRoutesTest, ChecksTheCallerBeforeReadingTheBody) {
  const std::string large(kRequestBodyLimit + 1, '1');
  EXPECT_EQ(hub_.admin("POST", "/admin/store/w1/notes", large, "wrong")->status, 401);
  EXPECT_EQ(hub_.admin("POST", "/admin/store/w1/notes", large)->status, 413);
  EXPECT_EQ(hub_.admin("GET", "/admin/store/w1/notes")->body, R"({"records":[]})");
}

TEST_F(StoreRoutesTest, TheDeviceListenerTakesASessionOrTheWriteToken) {
  auto session = hub_.pairDevice("dev-1", "iPad");
  EXPECT_EQ(hub_.device("POST", "/api/store/w1/notes", "1", session)->status, 200);
  EXPECT_EQ(hub_.device("POST", "/api/store/w1/notes", "2", kWriteToken)->status, 200);
  EXPECT_EQ(hub_.device("POST", "/api/store/w1/notes", "3", "nobody")->status, 401);
  EXPECT_EQ(hub_.device("POST", "/api/store/w1/notes", "hello", session)->status, 422);
  auto records = decodeJSON<StoreRecordsResult>(hub_.device("GET", "/api/store/w1/notes", std::nullopt, session)->body);
  EXPECT_EQ(records->records.size(), 2u);
}

}  // namespace
}  // namespace dovel::test
