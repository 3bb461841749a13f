// The routes that keep or pass on a JSON body: records and pushed data, on
// both listeners.
#include <gtest/gtest.h>

#include "support/RunningHub.hpp"

namespace dovel::test {
namespace {

// A reader keeps only one of a member named twice, so which was meant is
// unknown: nothing is kept, and the answer names the member.
TEST(KeptBodyRoutes, AMemberNamedTwiceIsRefusedByNameOnEveryRouteOfEitherListener) {
  RunningHub hub;
  ASSERT_TRUE(hub.store->publishWithID("w1", "<p>records</p>"));
  ASSERT_EQ(hub.admin("POST", "/admin/store/w1/notes", "1")->status, 200);
  const auto session = hub.pairDevice("dev-1", "iPad");

  struct Twin {
    std::string body;
    std::string member;
  };
  const Twin twins[] = {{R"({"a":1,"a":2})", "a"},
                        {R"({"list":[{"k":1,"k":1}]})", "list[].k"},
                        {R"([{"a":{"b":1,"c":2,"b":3}}])", "[].a.b"}};
  for (const auto& twin : twins) {
    const std::vector<std::optional<TestResponse>> answers = {
        hub.admin("POST", "/admin/store/w1/notes", twin.body),
        hub.admin("PUT", "/admin/store/w1/notes/1", twin.body),
        hub.admin("POST", "/admin/data/w1", twin.body),
        hub.device("POST", "/api/store/w1/notes", twin.body, session),
        hub.device("PUT", "/api/store/w1/notes/1", twin.body, session),
        hub.device("POST", "/api/data/w1", twin.body, kWriteToken),
    };
    for (std::size_t i = 0; i < answers.size(); ++i) {
      SCOPED_TRACE(twin.body + ", route " + std::to_string(i));
      ASSERT_TRUE(answers[i]);
      EXPECT_EQ(answers[i]->status, 400);
      EXPECT_EQ(answers[i]->body, "The body gives \"" + twin.member + "\" twice — give each member once.\n");
    }
  }
  auto records = decodeJSON<StoreRecordsResult>(hub.admin("GET", "/admin/store/w1/notes")->body);
  ASSERT_TRUE(records);
  ASSERT_EQ(records->records.size(), 1u);
  EXPECT_EQ(records->records[0].body, JSONValue(1));
  EXPECT_FALSE(hub.store->data("w1"));
}

}  // namespace
}  // namespace dovel::test
