#include <gtest/gtest.h>

#include <algorithm>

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
  auto count = [&](const std::string& address, double now) -> std::optional<std::size_t> {
    auto lines = log.note(address, now);
    if (lines.empty()) return std::nullopt;
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].address, address);
    return lines[0].count;
  };
  EXPECT_EQ(count("10.0.0.1", 1000), 1u);
  EXPECT_FALSE(count("10.0.0.1", 1001));
  EXPECT_FALSE(count("10.0.0.1", 1059));
  EXPECT_EQ(count("10.0.0.2", 1059), 1u);
  EXPECT_EQ(count("10.0.0.1", 1060), 3u);
  EXPECT_FALSE(count("10.0.0.1", 1061));
  EXPECT_EQ(count("10.0.0.1", 500), 2u);  // the clock went back: no line is held back for it
}

using Lines = std::vector<RefusalLine>;

RefusalLine named(const std::string& address, std::size_t count) { return RefusalLine{address, count}; }

bool same(const Lines& got, const Lines& want) {
  return got.size() == want.size() && std::equal(got.begin(), got.end(), want.begin(), [](auto& a, auto& b) {
           return a.address == b.address && a.count == b.count;
         });
}

// Peers that come from ever more addresses get a few of them named and one
// more line per interval for the rest, with its count; an old address gives
// its place to a new one once its interval is over, and says what it held.
TEST(HubRequestConventions, TheRefusalLogNamesABoundedNumberOfAddresses) {
  RefusalLog log(std::chrono::seconds(60), 2);
  const RefusalLine unnamedOne{std::nullopt, 1};
  EXPECT_TRUE(same(log.note("a", 0), {named("a", 1)}));
  EXPECT_TRUE(same(log.note("b", 0), {named("b", 1)}));
  EXPECT_TRUE(same(log.note("c", 1), {unnamedOne}));
  std::size_t lines = 0;
  for (int i = 0; i < 10'000; ++i) lines += log.note("x" + std::to_string(i), 2 + i * 0.001).size();
  EXPECT_EQ(lines, 0u);
  EXPECT_TRUE(log.note("a", 30).empty());
  EXPECT_TRUE(same(log.note("b", 60), {named("b", 1)}));  // b's own interval
  EXPECT_TRUE(same(log.note("d", 61), {named("a", 1), named("d", 1), {std::nullopt, 10'000}}));
  EXPECT_TRUE(log.note("e", 62).empty());  // b's line is too recent to give way
  EXPECT_TRUE(same(log.note("e", 121), {named("e", 1), {std::nullopt, 1}}));
}

// The count of the refusals the log could not name is written once their
// interval has closed, whoever refuses next: it once waited for the next
// unnamed address, and a burst of them ended up logged as one.
TEST(HubRequestConventions, TheUnnamedCountIsWrittenWhenItsIntervalCloses) {
  RefusalLog log(std::chrono::seconds(60), 1);
  EXPECT_TRUE(same(log.note("a", 0), {named("a", 1)}));
  EXPECT_TRUE(same(log.note("x", 1), {{std::nullopt, 1}}));
  std::size_t lines = 0;
  for (int i = 0; i < 343; ++i) lines += log.note("x" + std::to_string(i), 2).size();
  EXPECT_EQ(lines, 0u);
  EXPECT_TRUE(log.note("a", 30).empty());
  EXPECT_TRUE(same(log.note("a", 61), {named("a", 2), {std::nullopt, 343}}));
  EXPECT_TRUE(log.note("a", 62).empty());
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
