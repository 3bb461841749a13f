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
  std::string pathAndQuery;
};

// Reads `url` when its scheme is `plainScheme` or `secureScheme` ("http" and
// "https", or "ws" and "wss"); nothing for any other URL or an empty host.
std::optional<URLTarget> urlTarget(std::string_view url, std::string_view plainScheme, std::string_view secureScheme);

}  // namespace dovel
