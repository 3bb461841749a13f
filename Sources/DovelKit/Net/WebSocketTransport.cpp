#include "DovelKit/Net/WebSocketTransport.hpp"
#include "DovelKit/Net/TransportFailure.hpp"
#include "DovelKit/Net/URLTarget.hpp"

#include <atomic>
#include <type_traits>
#include <exception>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

namespace dovel {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using Failure = std::optional<TransportError>;

constexpr auto tuple = net::as_tuple(net::use_awaitable);
// How long a closing handshake may take before the socket is just dropped.
constexpr auto closeTimeout = std::chrono::seconds(2);

using Target = URLTarget;

// Runs one coroutine to its end on `context`, on this thread.
template <class T>
T runHere(net::io_context& context, net::awaitable<T> work, T ifThrown) {
  std::optional<T> result;
  net::co_spawn(context, std::move(work), [&](std::exception_ptr error, T value) {
    result = error ? std::move(ifThrown) : std::move(value);
  });
  context.restart();
  context.run();
  return result ? std::move(*result) : std::move(ifThrown);
}

}  // namespace

struct WebSocketConnection::Impl {
  explicit Impl(const PinnedCertDelegate& pinning) { pinning.configure(tls); }
  virtual ~Impl() = default;
  virtual net::awaitable<Failure> start(const Target& target, const WebSocketOptions& options) = 0;
  virtual net::awaitable<Failure> read(WebSocketMessage& out) = 0;
  virtual net::awaitable<Failure> write(const WebSocketMessage& message) = 0;
  virtual net::awaitable<void> closeWith(std::uint16_t code) = 0;
  virtual void drop() = 0;

  net::io_context context{1};
  ssl::context tls{ssl::context::tls_client};
  std::atomic<bool> interrupted{false};
  bool closed = false;  // touched only while the context runs on the owning thread
};

namespace {

template <class Next>
struct Socket : WebSocketConnection::Impl {
  static constexpr bool secure = !std::is_same_v<Next, beast::tcp_stream>;

  explicit Socket(const PinnedCertDelegate& pinning)
    requires(!secure)
      : Impl(pinning), ws(context) {}
  explicit Socket(const PinnedCertDelegate& pinning)
    requires secure
      : Impl(pinning), ws(context, tls) {}

  net::awaitable<Failure> start(const Target& target, const WebSocketOptions& options) override;

  beast::tcp_stream& lowest() { return beast::get_lowest_layer(ws); }

  net::awaitable<Failure> read(WebSocketMessage& out) override {
    beast::flat_buffer buffer;
    auto [error, size] = co_await ws.async_read(buffer, tuple);
    if (error) {
      closed = true;
      if (interrupted) co_return TransportError{TransportErrorKind::cancelled, "the channel was stopped"};
      co_return transportFailure(TransportErrorKind::io, "the channel broke off", error);
    }
    out.binary = ws.got_binary();
    out.data = beast::buffers_to_string(buffer.data());
    co_return std::nullopt;
  }

  net::awaitable<Failure> write(const WebSocketMessage& message) override {
    ws.binary(message.binary);
    auto [error, size] = co_await ws.async_write(net::buffer(message.data), tuple);
    if (error) {
      closed = true;
      co_return transportFailure(TransportErrorKind::io, "could not send on the channel", error);
    }
    co_return std::nullopt;
  }

  net::awaitable<void> closeWith(std::uint16_t code) override {
    if (closed || !ws.is_open()) co_return;
    closed = true;
    lowest().expires_after(closeTimeout);
    auto [error] = co_await ws.async_close(websocket::close_reason(code), tuple);
    (void)error;
  }

  void drop() override {
    beast::error_code ignored;
    lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
    lowest().socket().close(ignored);
  }

  websocket::stream<Next> ws;
};


net::awaitable<Failure> connectTCP(beast::tcp_stream& stream, const Target& target,
                                   std::chrono::milliseconds timeout) {
  tcp::resolver resolver(stream.get_executor());
  auto [resolveError, endpoints] = co_await resolver.async_resolve(target.host, target.port, tuple);
  if (resolveError) {
    co_return transportFailure(TransportErrorKind::cannotConnect, "could not find " + target.hostHeader, resolveError);
  }
  stream.expires_after(timeout);
  auto [connectError, endpoint] = co_await stream.async_connect(endpoints, tuple);
  if (connectError) {
    co_return transportFailure(TransportErrorKind::cannotConnect, "could not connect to " + target.hostHeader, connectError);
  }
  co_return std::nullopt;
}

template <class Stream>
net::awaitable<Failure> upgrade(Stream& ws, const Target& target, std::chrono::milliseconds timeout) {
  beast::get_lowest_layer(ws).expires_after(timeout);
  websocket::response_type response;
  auto [error] = co_await ws.async_handshake(response, target.hostHeader, target.pathAndQuery, tuple);
  if (error) {
    if (error == websocket::error::upgrade_declined) {
      co_return TransportError{TransportErrorKind::io,
                               "the hub refused the channel (HTTP " + std::to_string(response.result_int()) + ")"};
    }
    co_return transportFailure(TransportErrorKind::io, "could not open the channel with " + target.hostHeader, error);
  }
  // Open channels wait as long as the peer keeps them.
  beast::get_lowest_layer(ws).expires_never();
  ws.set_option(websocket::stream_base::timeout{timeout, websocket::stream_base::none(), false});
  ws.read_message_max(16 * 1024 * 1024);
  co_return std::nullopt;
}

template <class Next>
net::awaitable<Failure> Socket<Next>::start(const Target& target, const WebSocketOptions& options) {
  if (auto failed = co_await connectTCP(lowest(), target, options.openTimeout)) co_return failed;
  if constexpr (secure) {
    if (!options.pinning.prepareConnection(ws.next_layer().native_handle(), target.host)) {
      co_return TransportError{TransportErrorKind::tls, "TLS with " + target.hostHeader + " could not be set up"};
    }
    lowest().expires_after(options.openTimeout);
    auto [error] = co_await ws.next_layer().async_handshake(ssl::stream_base::client, tuple);
    if (error) co_return transportFailure(TransportErrorKind::tls, "TLS with " + target.hostHeader + " failed", error);
  }
  co_return co_await upgrade(ws, target, options.openTimeout);
}

using PlainSocket = Socket<beast::tcp_stream>;
using SecureSocket = Socket<beast::ssl_stream<beast::tcp_stream>>;

}  // namespace

WebSocketConnection::WebSocketConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WebSocketConnection::~WebSocketConnection() {
  if (impl_) impl_->drop();
}

Expected<std::unique_ptr<WebSocketConnection>, TransportError> WebSocketConnection::open(
    const std::string& url, const WebSocketOptions& options) {
  auto target = urlTarget(url, "ws", "wss");
  if (!target) return TransportError{TransportErrorKind::invalidURL, "invalid channel URL '" + url + "'"};

  std::unique_ptr<Impl> impl;
  if (target->secure) {
    impl = std::make_unique<SecureSocket>(options.pinning);
  } else {
    impl = std::make_unique<PlainSocket>(options.pinning);
  }
  auto failed = runHere<Failure>(impl->context, impl->start(*target, options),
                                 TransportError{TransportErrorKind::io, "could not open the channel"});
  if (failed) return *failed;
  return std::unique_ptr<WebSocketConnection>(new WebSocketConnection(std::move(impl)));
}

Expected<WebSocketMessage, TransportError> WebSocketConnection::receive() {
  WebSocketMessage message;
  auto failed = runHere<Failure>(impl_->context, impl_->read(message),
                                 TransportError{TransportErrorKind::io, "the channel failed"});
  if (failed) return *failed;
  return message;
}

Expected<std::monostate, TransportError> WebSocketConnection::send(const WebSocketMessage& message) {
  auto failed = runHere<Failure>(impl_->context, impl_->write(message),
                                 TransportError{TransportErrorKind::io, "the channel failed"});
  if (failed) return *failed;
  return std::monostate{};
}

void WebSocketConnection::close(std::uint16_t code) {
  auto work = [](Impl& impl, std::uint16_t code) -> net::awaitable<bool> {
    co_await impl.closeWith(code);
    co_return true;
  };
  runHere<bool>(impl_->context, work(*impl_, code), false);
  impl_->drop();
}

void WebSocketConnection::interrupt() {
  impl_->interrupted = true;
  net::post(impl_->context, [impl = impl_.get()] {
    net::co_spawn(impl->context, impl->closeWith(static_cast<std::uint16_t>(websocket::close_code::going_away)),
                  net::detached);
  });
}

}  // namespace dovel
