/*
 * urlTarget splits a URL into host, port, a host:port place and a secure flag, given the plain and
 * secure scheme names. It rejects ports outside 1 to 65535 and fills in the scheme's default port
 * when none is written. hubBaseURL accepts only a scheme and an address, with at most a trailing
 * slash.
 */
#include "DovelKit/Net/URLTarget.hpp"

#include <gtest/gtest.h>

namespace dovel {
namespace {

TEST(URLTarget, APortIsOneTo65535) {
  for (std::string port : {"1", "8444", "65535", "08444", "0000065535"}) {
    auto target = urlTarget("http://127.0.0.1:" + port + "/x", "http", "https");
    ASSERT_TRUE(target) << port;
    // The port is kept as written, so "08444" stays "08444"; only its value is range-checked.
    EXPECT_EQ(target->port, port);
  }
  // 4294967297 is 2^32 + 1 and would wrap to 1 in 32 bits. The 20-digit value exceeds 64 bits, so
  // the check must catch overflow.
  for (std::string port : {"0", "65536", "84444", "99999", "4294967297", "99999999999999999999999"}) {
    EXPECT_FALSE(urlTarget("http://127.0.0.1:" + port + "/", "http", "https")) << port;
    EXPECT_FALSE(urlTarget("wss://relay.example:" + port + "/socket", "ws", "wss")) << port;
  }
  // Schemes are case-insensitive.
  EXPECT_TRUE(urlTarget("WSS://relay.example/socket", "ws", "wss")->secure);
  // No port written: the scheme's.
  EXPECT_EQ(urlTarget("https://hub.example/", "http", "https")->port, "443");
  // A colon followed by no digits counts as no port, so http gets 80.
  EXPECT_EQ(urlTarget("http://hub.example:/", "http", "https")->port, "80");
}

// Failures name where a connection went, the port a URL leaves out included.
TEST(URLTarget, ThePlaceNamesHostAndPort) {
  for (auto [url, place] : std::vector<std::pair<std::string, std::string>>{
           {"http://127.0.0.1", "127.0.0.1:80"},
           {"https://hub.example/", "hub.example:443"},
           {"http://127.0.0.1:8444", "127.0.0.1:8444"},
           {"http://[::1]", "[::1]:80"},
           {"wss://[::1]:8445/socket", "[::1]:8445"},
       }) {
    // A prefix test is enough to pick the pair, because "wss" also starts with "ws".
    auto target = urlTarget(url, url.starts_with("ws") ? "ws" : "http", url.starts_with("ws") ? "wss" : "https");
    ASSERT_TRUE(target) << url;
    // IPv6 hosts keep their brackets in the place string, so the port stays separable.
    EXPECT_EQ(target->place, place) << url;
  }
}

TEST(URLTarget, AHubsBaseURLIsAnAddressAndNothingMore) {
  for (std::string url : {"http://127.0.0.1:8444", "http://127.0.0.1:8444/", "https://[::1]:8444", "http://mac.local",
                          "HTTP://127.0.0.1:8444", "Https://[::1]:8444"}) {
    EXPECT_TRUE(hubBaseURL(url)) << url;
  }
  // These are rejected: paths, queries and fragments (even empty ones), a port out of range, a ws
  // scheme, no scheme, and no host.
  for (std::string url : {"http://127.0.0.1:8444/x", "http://127.0.0.1:8444/admin/", "http://127.0.0.1:8444?a=1",
                          "http://127.0.0.1:8444/?", "http://127.0.0.1:8444#top", "http://127.0.0.1:8444/#",
                          "http://127.0.0.1:84444", "ws://127.0.0.1:8444", "127.0.0.1:8444", "http:///"}) {
    EXPECT_FALSE(hubBaseURL(url)) << url;
  }
}

}  // namespace
}  // namespace dovel
