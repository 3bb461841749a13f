#include "DovelKit/Net/URLTarget.hpp"

#include <boost/url/parse.hpp>

namespace dovel {

std::optional<URLTarget> urlTarget(std::string_view url, std::string_view plainScheme, std::string_view secureScheme) {
  auto parsed = boost::urls::parse_absolute_uri(url);
  if (!parsed) return std::nullopt;
  URLTarget target;
  if (parsed->scheme() == secureScheme) {
    target.secure = true;
  } else if (parsed->scheme() != plainScheme) {
    return std::nullopt;
  }
  target.host = parsed->host_type() == boost::urls::host_type::ipv6 ? parsed->host_ipv6_address().to_string()
                                                                    : std::string(parsed->host_address());
  if (target.host.empty()) return std::nullopt;
  target.port =
      parsed->has_port() && !parsed->port().empty() ? std::string(parsed->port()) : (target.secure ? "443" : "80");
  target.hostHeader = parsed->encoded_host_and_port();
  target.pathAndQuery = parsed->encoded_path();
  if (target.pathAndQuery.empty()) target.pathAndQuery = "/";
  if (parsed->has_query()) target.pathAndQuery += "?" + std::string(parsed->encoded_query());
  return target;
}

}  // namespace dovel
