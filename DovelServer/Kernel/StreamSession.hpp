#pragma once

// Kernel-internal: answers that outlive one handler call (streamed bodies,
// deferred answers, WebSockets), for both plain and TLS connections.

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "DovelServer/Kernel/HttpSession.hpp"

namespace dovel::kernel {

using PlainStream = boost::beast::tcp_stream;
using TLSStream = boost::beast::ssl_stream<boost::beast::tcp_stream>;

// Waits, on the connection's event loop, until the deferred answer is resolved.
// Nothing when the event loop is stopping first.
boost::asio::awaitable<std::optional<HttpResponse>> awaitDeferred(DeferredResponse& deferred,
                                                                  const std::shared_ptr<SessionShared>& shared,
                                                                  SessionControl& control);

// Writes the head of `response` (chunked), then its stream's chunks and
// keep-alives until the source finishes, a write fails, the peer leaves or
// the server stops; ends the body when the peer can still read it. Calls the
// source's `end` once. The connection is not reusable afterwards.
template <class Stream>
boost::asio::awaitable<void> writeStreamedResponse(Stream& stream, const HttpResponse& response,
                                                   unsigned version, const std::shared_ptr<SessionShared>& shared,
                                                   SessionControl& control);

// Accepts the upgrade in `request`, then sends the channel's texts and hands
// it every inbound message until either side closes or the server stops.
// Calls the channel's `end` once.
template <class Stream>
boost::asio::awaitable<void> serveWebSocket(boost::beast::websocket::stream<Stream>& socket,
                                            boost::beast::http::request<boost::beast::http::string_body> request,
                                            std::shared_ptr<WebSocketChannel> channel, const std::shared_ptr<SessionShared>& shared,
                                            SessionControl& control);

}  // namespace dovel::kernel
