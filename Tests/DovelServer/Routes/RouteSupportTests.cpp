#include <gtest/gtest.h>

#include "DovelServer/Routes/RouteSupport.hpp"

namespace dovel {
namespace {

HttpRequest withHeaders(std::vector<HttpHeader> headers) {
  HttpRequest request;
  request.headers = std::move(headers);
  return request;
}

TEST(HubRequestConventions, ReadsTheBearerTokenWithTheSchemeInAnyCase) {
  const std::vector<std::pair<std::vector<HttpHeader>, std::optional<std::string>>> cases = {
      {{}, std::nullopt},
      {{{"Authorization", "Bearer abc"}}, "abc"},
      {{{"authorization", "Bearer abc"}}, "abc"},
      {{{"Authorization", "bearer abc"}}, "abc"},
      {{{"Authorization", "BEARER abc"}}, "abc"},
      {{{"Authorization", "Basic abc"}}, std::nullopt},
      {{{"Authorization", "bear"}}, std::nullopt},
      {{{"Authorization", "Bearerabc"}}, std::nullopt},
      {{{"Authorization", "Bearer  abc"}}, " abc"},
      {{{"Authorization", "Bearer "}}, ""},
      {{{"Authorization", "Bearer a"}, {"Authorization", "Bearer b"}}, "a, Bearer b"},
  };
  for (const auto& [headers, token] : cases) {
    EXPECT_EQ(bearerToken(withHeaders(headers)), token);
  }
}

// The first refusal from an address is logged, then at most one line per
// interval and address, counting those it stood for.
TEST(HubRequestConventions, LogsARepeatedRefusalOncePerInterval) {
  RefusalLog log(std::chrono::seconds(60));
  EXPECT_EQ(log.note("10.0.0.1", 1000), 1u);
  EXPECT_FALSE(log.note("10.0.0.1", 1001));
  EXPECT_FALSE(log.note("10.0.0.1", 1059));
  EXPECT_EQ(log.note("10.0.0.2", 1059), 1u);
  EXPECT_EQ(log.note("10.0.0.1", 1060), 3u);
  EXPECT_FALSE(log.note("10.0.0.1", 1061));
  EXPECT_EQ(log.note("10.0.0.1", 500), 2u);  // the clock went back: no line is held back for it
}

TEST(HubRequestConventions, ParsesTheStoreQuery) {
  HttpRequest request;
  request.queryItems = {{"limit", "+5"}, {"since", "1.5e9"}, {"order", "asc"}, {"limit", "7"}};
  auto query = parseStoreQuery(request);
  EXPECT_EQ(query.limit, 5);
  EXPECT_EQ(query.since, 1.5e9);
  EXPECT_EQ(query.order, "asc");

  for (const char* limit : {"abc", "", "9223372036854775808", "1.0", " 1"}) {
    request.queryItems = {{"limit", limit}, {"since", "soon"}};
    query = parseStoreQuery(request);
    EXPECT_FALSE(query.limit) << limit;
    EXPECT_FALSE(query.since);
    EXPECT_FALSE(query.order);
  }
  request.queryItems = {{"limit", "-9223372036854775808"}};
  EXPECT_EQ(parseStoreQuery(request).limit, std::numeric_limits<std::int64_t>::min());
}

}  // namespace
}  // namespace dovel
