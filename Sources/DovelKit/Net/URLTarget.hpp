#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dovel {

// Where a client connects and what it asks for, read from an absolute URL.
struct URLTarget {
  bool secure = false;
  std::string host;        // name or address, without brackets
  std::string port;        // the URL's, else 443 or 80
  std::string hostHeader;  // as written in the URL, port included
  std::string place;       // where connections go, for people: "127.0.0.1:80", "[::1]:8444"
  std::string pathAndQuery;
};

// Reads `url` when its scheme is `plainScheme` or `secureScheme` ("http" and
// "https", or "ws" and "wss", in any case); nothing for any other URL or an
// empty host.
// A port, when written, is 1 to 65535.
std::optional<URLTarget> urlTarget(std::string_view url, std::string_view plainScheme, std::string_view secureScheme);

// Reads the base URL of a hub's HTTP API: http or https, a host, and nothing
// after the port but an optional "/". The hub answers at no path, query or
// fragment, so such a URL is a slip (a path pasted in, say), not an address.
std::optional<URLTarget> hubBaseURL(std::string_view url);

// What hubBaseURL takes, in words for the people whose URL it refused.
inline constexpr std::string_view kHubBaseURLRule =
    "the hub's address is http://HOST:PORT, with a port up to 65535 and nothing after it";

}  // namespace dovel
