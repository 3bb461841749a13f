/*
 * Turns a failed step's error code into a TransportError with the kind and text that the header
 * describes.
 */
#include "DovelKit/Net/TransportFailure.hpp"

#include <boost/beast/core/error.hpp>

namespace dovel {

TransportError transportFailure(TransportErrorKind kind, const std::string& what,
                                const boost::system::error_code& error) {
  // Beast's timeout overrides the caller's kind.
  if (error == boost::beast::error::timeout) return {TransportErrorKind::timedOut, what + " (timed out)"};
  return {kind, what + " (" + error.message() + ")"};
}

}  // namespace dovel
