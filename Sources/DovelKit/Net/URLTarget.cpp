#include "DovelKit/Net/URLTarget.hpp"

#include <algorithm>
#include <cctype>
#include <string>

#include <boost/url/parse.hpp>

namespace dovel {
namespace {

// A port that names one: 1 to 65535, leading zeros allowed. A resolver
// would keep only the low 16 bits of a larger one and reach another port.
bool validPort(std::string_view digits) {
  digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
  if (digits.empty() || digits.size() > 5) return false;
  return std::stoul(std::string(digits)) <= 65535;
}

}  // namespace

std::optional<URLTarget> urlTarget(std::string_view url, std::string_view plainScheme, std::string_view secureScheme) {
  auto parsed = boost::urls::parse_absolute_uri(url);
  if (!parsed) return std::nullopt;
  // Schemes are case-insensitive: "HTTP" is "http".
  std::string scheme(parsed->scheme());
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  URLTarget target;
  if (scheme == secureScheme) {
    target.secure = true;
  } else if (scheme != plainScheme) {
    return std::nullopt;
  }
  target.host = parsed->host_type() == boost::urls::host_type::ipv6 ? parsed->host_ipv6_address().to_string()
                                                                    : std::string(parsed->host_address());
  if (target.host.empty()) return std::nullopt;
  bool portWritten = parsed->has_port() && !parsed->port().empty();
  if (portWritten && !validPort(parsed->port())) return std::nullopt;
  target.port = portWritten ? std::string(parsed->port()) : (target.secure ? "443" : "80");
  target.hostHeader = parsed->encoded_host_and_port();
  // The port a URL leaves out is the scheme's: said, since a hub rarely listens there.
  bool ipv6 = parsed->host_type() == boost::urls::host_type::ipv6;
  target.place = (ipv6 ? "[" + target.host + "]" : target.host) + ":" + target.port;
  target.pathAndQuery = parsed->encoded_path();
  if (target.pathAndQuery.empty()) target.pathAndQuery = "/";
  if (parsed->has_query()) target.pathAndQuery += "?" + std::string(parsed->encoded_query());
  return target;
}

std::optional<URLTarget> hubBaseURL(std::string_view url) {
  auto target = urlTarget(url, "http", "https");
  if (!target || target->pathAndQuery != "/" || url.find('#') != std::string_view::npos) return std::nullopt;
  return target;
}

}  // namespace dovel
