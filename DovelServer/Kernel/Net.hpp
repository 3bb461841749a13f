#pragma once

// The kernel's private shorthand for Asio and Beast; only the kernel's own
// sources include it.

#include <string>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/error.hpp>

#include "DovelKit/Net/HttpTransport.hpp"

// Named only, so that each source includes just the parts it uses.
namespace boost::asio::ssl {}
namespace boost::beast::http {}
namespace boost::beast::websocket {}

namespace dovel {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

// Coroutine steps hand back their error code instead of throwing it.
inline constexpr auto kTuple = net::as_tuple(net::use_awaitable);

// What failed, with the library's reason in brackets. A time-out while
// talking becomes `timedOut`; one while connecting or setting up TLS keeps
// that kind, so that the caller still learns which step failed.
inline TransportError transportFailure(TransportErrorKind kind, const std::string& what, const beast::error_code& error) {
  if (error == beast::error::timeout) {
    return {kind == TransportErrorKind::io ? TransportErrorKind::timedOut : kind, what + " (timed out)"};
  }
  return {kind, what + " (" + error.message() + ")"};
}

}  // namespace dovel
