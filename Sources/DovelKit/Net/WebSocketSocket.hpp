#pragma once

// The connection over one Beast stream type; each instantiation has a source
// of its own, so the two compile in parallel.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <string>
#include <type_traits>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream_base.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket.hpp>

#include "DovelKit/Net/TransportFailure.hpp"
#include "DovelKit/Net/WebSocketConnectionImpl.hpp"

namespace dovel {

// The TCP stream under the WebSocket. Beast ends a closing connection (the
// peer's protocol error, or a close either side began) by waiting for the
// peer to end TCP or TLS, with no deadline of its own: a peer that never
// does would hold the connection, its reader and every sender for good. The
// teardowns below give that wait `teardownLimit`, then close the socket.
struct ClosingTCPStream : beast::tcp_stream {
  using beast::tcp_stream::tcp_stream;
  std::chrono::milliseconds teardownLimit{std::chrono::seconds(2)};
};

// `handler`, run once the teardown ends; the socket is closed at the limit.
template <class Handler>
auto withinTeardownLimit(ClosingTCPStream& lowest, Handler&& handler) {
  auto deadline = std::make_shared<net::steady_timer>(lowest.get_executor(), lowest.teardownLimit);
  deadline->async_wait([&lowest](boost::system::error_code error) {
    if (error) return;
    beast::error_code ignored;
    lowest.socket().close(ignored);
  });
  return [deadline, handler = std::forward<Handler>(handler)](beast::error_code error) mutable {
    deadline->cancel();
    std::move(handler)(error);
  };
}

// Found by Beast through argument-dependent lookup.
template <class Handler>
void async_teardown(beast::role_type role, ClosingTCPStream& stream, Handler&& handler) {
  websocket::async_teardown(role, stream.socket(), withinTeardownLimit(stream, std::forward<Handler>(handler)));
}

template <class Handler>
void async_teardown(beast::role_type, beast::ssl_stream<ClosingTCPStream>& stream, Handler&& handler) {
  stream.async_shutdown(withinTeardownLimit(beast::get_lowest_layer(stream), std::forward<Handler>(handler)));
}

template <class Next>
struct WebSocketSocket : WebSocketConnection::Impl {
  static constexpr bool secure = !std::is_same_v<Next, ClosingTCPStream>;

  explicit WebSocketSocket(WebSocketOptions options) requires(!secure) : Impl(std::move(options)), ws(context) {
    lowest().teardownLimit = this->options.closeTimeout;
  }
  // A wss connection's TLS settings, made for it when none are shared.
  explicit WebSocketSocket(WebSocketOptions options) requires secure : Impl(withTLS(std::move(options))),
                                                                       ws(context, this->options.tls->native()) {
    lowest().teardownLimit = this->options.closeTimeout;
  }

  ClosingTCPStream& lowest() { return beast::get_lowest_layer(ws); }

  static WebSocketOptions withTLS(WebSocketOptions options) {
    if (!options.tls) options.tls = std::make_shared<const TLSClientContext>(options.pinning);
    return options;
  }

  // An address is used as it is: Asio looks names up on a thread it starts
  // for the loop's first lookup and keeps until the loop ends.
  net::awaitable<Failure> lookUp(const URLTarget& target, tcp::resolver::results_type& endpoints) {
    beast::error_code notAnAddress;
    const auto address = net::ip::make_address(target.host, notAnAddress);
    if (!notAnAddress) {
      const tcp::endpoint endpoint(address, static_cast<unsigned short>(std::stoul(target.port)));
      endpoints = tcp::resolver::results_type::create(endpoint, target.host, target.port);
      co_return std::nullopt;
    }
    tcp::resolver resolver(context);
    auto [error, found] = co_await resolver.async_resolve(target.host, target.port, kTuple);
    if (error) co_return transportFailure(TransportErrorKind::cannotConnect, "could not find " + target.place, error);
    endpoints = std::move(found);
    co_return std::nullopt;
  }

  net::awaitable<Failure> open(const URLTarget& target) override {
    const auto& place = target.place;
    tcp::resolver::results_type endpoints;
    auto notFound = co_await lookUp(target, endpoints);
    if (notFound) co_return notFound;
    // A stop or break during the lookup had no socket to close: it ends the
    // open here.
    if (auto cut = cutShort()) co_return cut;
    // One deadline for the connect and both handshakes.
    lowest().expires_after(options.openTimeout);
    auto [connectError, endpoint] = co_await lowest().async_connect(endpoints, kTuple);
    if (connectError) {
      co_return transportFailure(TransportErrorKind::cannotConnect, "could not connect to " + place, connectError);
    }
    const int unsentLimit = unsentBytesLimit;
    ::setsockopt(lowest().socket().native_handle(), IPPROTO_TCP, TCP_NOTSENT_LOWAT, &unsentLimit, sizeof unsentLimit);
    // A message goes out as soon as it is written: left to Nagle, each one
    // after the first would wait for the peer's delayed ACK. Batches are
    // held together by holdSegments instead.
    beast::error_code ignored;
    lowest().socket().set_option(tcp::no_delay(true), ignored);
    if constexpr (secure) {
      if (!options.tls->trust().prepareConnection(ws.next_layer().native_handle(), target.host)) {
        co_return TransportError{TransportErrorKind::tls, "TLS with " + place + " could not be set up"};
      }
      auto [error] = co_await ws.next_layer().async_handshake(ssl::stream_base::client, kTuple);
      if (error) co_return transportFailure(TransportErrorKind::tls, "TLS with " + place + " failed", error);
    }
    ws.set_option(websocket::stream_base::decorator([headers = options.headers](websocket::request_type& request) {
      for (const auto& header : headers) request.set(header.name, header.value);
    }));
    websocket::response_type response;
    auto [error] = co_await ws.async_handshake(response, target.hostHeader, target.pathAndQuery, kTuple);
    if (error) {
      if (error == websocket::error::upgrade_declined) {
        co_return TransportError{TransportErrorKind::io,
                                 "the hub refused the channel (HTTP " + std::to_string(response.result_int()) + ")"};
      }
      co_return transportFailure(TransportErrorKind::io, "could not open the channel with " + place, error);
    }
    // Open channels wait as long as the peer keeps them; only a close has a limit.
    lowest().expires_never();
    ws.set_option(websocket::stream_base::timeout{options.closeTimeout, websocket::stream_base::none(), false});
    ws.read_message_max(options.maxMessageSize);
    // A masked piece is one frame in one write, not frames of 4 KiB each.
    ws.write_buffer_bytes(writePieceBytes);
    ws.control_callback([this](websocket::frame_type kind, beast::string_view) {
      if (kind == websocket::frame_type::pong && pong) pong->set_value(true), pong.reset();
    });
    co_return std::nullopt;
  }

  net::awaitable<Failure> read(WebSocketMessage& out) override {
    beast::flat_buffer buffer;
    auto [error, size] = co_await ws.async_read(buffer, kTuple);
    if (error) co_return transportFailure(TransportErrorKind::io, "the channel broke off", error);
    out.binary = ws.got_binary();
    out.data = beast::buffers_to_string(buffer.data());
    co_return std::nullopt;
  }

  // The reactor reports room to write only as it arrives: a socket that
  // has room already is asked first, or it would wait for the next ACK or
  // read. Bytes a batch holds back count against the room (the kernel
  // reports room while the unsent bytes are under half their limit), and
  // held they would leave only on the kernel's 200 ms timer: they are let go.
  net::awaitable<Failure> roomToWrite() override {
    if (hasRoom()) co_return std::nullopt;
    if (segmentsHeld) {
      holdSegments(false);
      if (hasRoom()) co_return std::nullopt;
    }
    auto [error] = co_await lowest().socket().async_wait(tcp::socket::wait_write, kTuple);
    if (error) co_return transportFailure(TransportErrorKind::io, "could not send on the channel", error);
    co_return std::nullopt;
  }

  net::awaitable<Failure> writePiece(const WebSocketMessage& message, std::size_t offset, std::size_t size,
                                     bool last) override {
    if (offset == 0) ws.binary(message.binary);
    auto [error, written] = co_await ws.async_write_some(last, net::buffer(message.data.data() + offset, size), kTuple);
    if (error) co_return transportFailure(TransportErrorKind::io, "could not send on the channel", error);
    co_return std::nullopt;
  }

  net::awaitable<Failure> sendPing() override {
    auto [error] = co_await ws.async_ping({}, kTuple);
    if (error) co_return transportFailure(TransportErrorKind::io, "could not ping", error);
    co_return std::nullopt;
  }

  // Bounded: a close that cannot finish (the write side stuck, or Beast
  // already tearing the connection down) ends in a drop all the same.
  net::awaitable<void> closeWith(std::uint16_t code) override {
    if (closing) co_return;
    closing = true;
    if (!ws.is_open()) {
      drop();
      co_return;
    }
    net::steady_timer deadline(context, options.closeTimeout);
    // `this` only: the timer dies with this coroutine, which the context owns.
    deadline.async_wait([this](boost::system::error_code error) {
      if (!error) drop();
    });
    auto [error] = co_await ws.async_close(websocket::close_reason(code), kTuple);
    (void)error;
    deadline.cancel();
    drop();
  }

  [[nodiscard]] bool closeBegun() const override { return !ws.is_open(); }

  void holdSegments(bool hold) override {
    const int corked = hold ? 1 : 0;
    ::setsockopt(lowest().socket().native_handle(), IPPROTO_TCP, TCP_CORK, &corked, sizeof corked);
    segmentsHeld = hold;
  }

  bool hasRoom() {
    pollfd entry{lowest().socket().native_handle(), POLLOUT, 0};
    return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLOUT);
  }

  void drop() override {
    beast::error_code ignored;
    lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
    lowest().socket().close(ignored);
  }

  websocket::stream<Next> ws;
  bool segmentsHeld = false;
};

}  // namespace dovel
