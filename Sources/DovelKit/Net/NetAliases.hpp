#pragma once

// The shorthand for Asio and Beast that the client transports and the hub's
// network kernel share, without the client's transport types: the kernel
// includes this one, so that nothing of the client reaches the hub through it.
// Only sources that may see Asio and Beast include it.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/error.hpp>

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

}  // namespace dovel
