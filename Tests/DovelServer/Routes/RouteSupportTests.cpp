#include <gtest/gtest.h>

#include "DovelServer/Routes/RouteSupport.hpp"

namespace dovel {
namespace {

HttpRequest withHeaders(std::vector<HttpHeader> headers) {
  HttpRequest request;
  request.headers = std::move(headers);
  return request;
}

TEST(HubRequestConventions, ReadsTheBearerTokenExactly) {
  const std::vector<std::pair<std::vector<HttpHeader>, std::optional<std::string>>> cases = {
      {{}, std::nullopt},
      {{{"Authorization", "Bearer abc"}}, "abc"},
      {{{"authorization", "Bearer abc"}}, "abc"},
      {{{"Authorization", "bearer abc"}}, std::nullopt},
      {{{"Authorization", "Bearerabc"}}, std::nullopt},
      {{{"Authorization", "Bearer  abc"}}, " abc"},
      {{{"Authorization", "Bearer "}}, ""},
      {{{"Authorization", "Bearer a"}, {"Authorization", "Bearer b"}}, "a, Bearer b"},
  };
  for (const auto& [headers, token] : cases) {
    EXPECT_EQ(bearerToken(withHeaders(headers)), token);
  }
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
