/*
 * Decides what a sealed request may pass to the local server. A path must start with '/' and hold
 * no space or control byte. Headers are dropped if their name is empty, if a name or value holds
 * CR, LF or NUL, or if the name is hop-by-hop or describes framing. A relay URL must be wss, or ws
 * to a loopback host.
 */
#include "DovelServer/Relay/RelayedRequestCheck.hpp"

#include <algorithm>
#include <array>

#include <boost/url/parse.hpp>

namespace dovel {

namespace {

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The explicit length keeps the NUL in the set; the literal alone would end at it.
bool holdsLineBreakOrNul(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != text.npos;
}

// Matched against the lowercased name, so 'Host' and 'HOST' are both dropped.
constexpr std::array<std::string_view, 11> kDropped = {"connection",
                                                       "keep-alive",
                                                       "proxy-connection",
                                                       "proxy-authenticate",
                                                       "proxy-authorization",
                                                       "te",
                                                       "trailer",
                                                       "transfer-encoding",
                                                       "upgrade",
                                                       "host",
                                                       "content-length"};

}  // namespace

bool isRelayablePath(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  // The bound at 0x20 covers space, tab, CR and LF, so '/a b' or a path carrying CR LF is refused;
  // bytes above 0x7f pass.
  return std::none_of(path.begin(), path.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; });
}

RelayE2E::Headers relayableHeaders(const RelayE2E::Headers& headers) {
  RelayE2E::Headers kept;
  for (const auto& [name, value] : headers) {
    if (name.empty() || holdsLineBreakOrNul(name) || holdsLineBreakOrNul(value)) continue;
    if (std::find(kDropped.begin(), kDropped.end(), lowered(name)) != kDropped.end()) continue;
    kept.emplace(name, value);
  }
  return kept;
}

bool isAllowedRelayURL(std::string_view url) {
  auto parsed = boost::urls::parse_absolute_uri(url);
  if (!parsed) return false;
  if (parsed->scheme() == "wss") return true;
  if (parsed->scheme() != "ws") return false;
  switch (parsed->host_type()) {
    case boost::urls::host_type::ipv4:
      return parsed->host_ipv4_address().to_bytes()[0] == 127;
    case boost::urls::host_type::ipv6:
      return parsed->host_ipv6_address().is_loopback();
    case boost::urls::host_type::name:
      // Only the exact name localhost, in any case; a name such as a.localhost is refused.
      return lowered(parsed->host_address()) == "localhost";
    default:
      return false;
  }
}

}  // namespace dovel
