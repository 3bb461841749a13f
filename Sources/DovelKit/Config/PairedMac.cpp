/*
 * Builds URLs from a paired Mac's stored fields and returns them only when boost::urls::parse_uri
 * accepts the text.
 */
#include "DovelKit/Config/PairedMac.hpp"

#include <boost/url/parse.hpp>

namespace dovel {
namespace {

std::optional<std::string> asURL(std::string text) {
  // The text is returned exactly as built; parsing only checks it.
  if (!boost::urls::parse_uri(text)) return std::nullopt;
  return text;
}

}  // namespace

std::optional<std::string> PairedMac::baseURL(std::string_view scheme) const {
  return asURL(std::string(scheme) + "://" + host + ":" + std::to_string(port));
}

std::optional<std::string> PairedMac::relayURL() const {
  if (!relayBaseURL) return std::nullopt;
  return asURL(*relayBaseURL);
}

}  // namespace dovel
