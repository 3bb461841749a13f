#include "DovelKit/Net/WebSocketTransport.hpp"
#include "DovelKit/Net/TransportFailure.hpp"
#include "DovelKit/Net/URLTarget.hpp"

#include <deque>
#include <exception>
#include <future>
#include <thread>
#include <type_traits>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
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
using Sent = std::promise<Expected<std::monostate, TransportError>>;
using Received = std::promise<Expected<WebSocketMessage, TransportError>>;

constexpr auto tuple = net::as_tuple(net::use_awaitable);
// How long a closing handshake may take before the socket is just dropped.
constexpr auto closeTimeout = std::chrono::seconds(2);
constexpr std::uint16_t goingAway = 1001;

// Nothing a coroutine throws may end the I/O thread; a promise it leaves
// unset reaches its caller as a broken promise instead.
constexpr auto ignoreThrown = [](const std::exception_ptr&) {};

template <class T>
Expected<T, TransportError> outcome(std::future<Expected<T, TransportError>>& future) {
  try {
    return future.get();
  } catch (const std::future_error&) {
    return TransportError{TransportErrorKind::io, "the channel failed"};
  }
}

TransportError stopped() { return {TransportErrorKind::cancelled, "the channel was stopped"}; }

}  // namespace

// Everything below runs on the one I/O thread, except the public wrappers,
// which only post to it and wait on promises.
struct WebSocketConnection::Impl : std::enable_shared_from_this<WebSocketConnection::Impl> {
  struct Outgoing {
    WebSocketMessage message;
    std::optional<Sent> done;
  };

  explicit Impl(WebSocketOptions options) : options(std::move(options)) { this->options.pinning.configure(tls); }
  virtual ~Impl() = default;

  virtual net::awaitable<Failure> open(const URLTarget& target) = 0;
  virtual net::awaitable<Failure> read(WebSocketMessage& out) = 0;
  virtual net::awaitable<Failure> write(const WebSocketMessage& message) = 0;
  virtual net::awaitable<Failure> sendPing() = 0;
  virtual net::awaitable<void> closeWith(std::uint16_t code) = 0;
  virtual void drop() = 0;

  void start(Expected<URLTarget, TransportError> target) {
    net::co_spawn(context, connect(std::move(target)), ignoreThrown);
    thread = std::thread([this] { context.run(); });
  }

  net::awaitable<void> connect(Expected<URLTarget, TransportError> target) {
    auto self = shared_from_this();
    Failure failed;
    if (!target) {
      failed = target.error();
    } else {
      failed = co_await open(*target);
    }
    if (cancelled) {
      if (!failed) co_await closeWith(cancelCode);
      failed = stopped();
    }
    opening = false;
    opened.set_value(failed);
    if (failed) {
      finalError = *failed;
      failAll();
      co_return;
    }
    if (pendingRead) net::co_spawn(context, readOnce(std::move(*pendingRead)), ignoreThrown), pendingRead.reset();
    if (!queue.empty()) net::co_spawn(context, drain(), ignoreThrown);
  }

  void failAll() {
    if (pendingRead) pendingRead->set_value(*finalError), pendingRead.reset();
    for (auto& outgoing : queue) {
      if (outgoing.done) outgoing.done->set_value(*finalError);
    }
    queue.clear();
    queuedBytes = 0;
  }

  net::awaitable<void> readOnce(Received promise) {
    auto self = shared_from_this();
    WebSocketMessage message;
    auto failed = co_await read(message);
    if (failed) {
      if (cancelled) failed = stopped();
      if (!finalError) finalError = failed;
      promise.set_value(*failed);
    } else {
      promise.set_value(std::move(message));
    }
  }

  // Queues a message from a sender; past the byte bound the peer is not
  // keeping up, and the connection is broken off instead.
  void enqueue(Outgoing outgoing) {
    if (finalError) {
      if (outgoing.done) outgoing.done->set_value(*finalError);
      return;
    }
    if (queuedBytes + outgoing.message.data.size() > options.maxQueuedBytes) {
      finalError = TransportError{TransportErrorKind::timedOut, "the peer stopped reading"};
      if (outgoing.done) outgoing.done->set_value(*finalError);
      failAll();
      drop();
      return;
    }
    queuedBytes += outgoing.message.data.size();
    queue.push_back(std::move(outgoing));
    if (!opening) net::co_spawn(context, drain(), ignoreThrown);
  }

  // One write within the write time-out; when it runs out the connection
  // is dropped, which fails the write and the reader.
  net::awaitable<Failure> writeInTime(const WebSocketMessage& message) {
    auto deadline = std::make_shared<net::steady_timer>(context, options.writeTimeout);
    auto expired = std::make_shared<bool>(false);
    deadline->async_wait([self = shared_from_this(), expired](boost::system::error_code ec) {
      if (ec) return;
      *expired = true;
      self->drop();
    });
    auto failed = co_await write(message);
    deadline->cancel();
    if (*expired) failed = TransportError{TransportErrorKind::timedOut, "the peer stopped reading"};
    co_return failed;
  }

  net::awaitable<void> drain() {
    auto self = shared_from_this();
    if (writing) co_return;
    writing = true;
    while (!queue.empty()) {
      auto outgoing = std::move(queue.front());
      queue.pop_front();
      queuedBytes -= outgoing.message.data.size();
      // No co_await inside a conditional expression: GCC 12 destroys its
      // temporaries twice.
      Failure failed = finalError;
      if (!failed) failed = co_await writeInTime(outgoing.message);
      if (failed && !finalError) finalError = failed;
      if (outgoing.done) {
        if (failed) {
          outgoing.done->set_value(*failed);
        } else {
          outgoing.done->set_value(std::monostate{});
        }
      }
    }
    writing = false;
  }

  // Closes with `code`; while the connection is still opening, cuts the
  // open short instead (the open then reports the stop).
  net::awaitable<void> shutDown(std::uint16_t code) {
    auto self = shared_from_this();
    cancelled = true;
    cancelCode = code;
    if (opening) {
      drop();
      co_return;
    }
    co_await closeWith(code);
  }

  WebSocketOptions options;
  net::io_context context{1};
  net::executor_work_guard<net::io_context::executor_type> guard = net::make_work_guard(context);
  ssl::context tls{ssl::context::tls_client};
  std::thread thread;
  std::promise<Failure> opened;
  std::future<Failure> openedFuture = opened.get_future();

  // I/O thread only.
  bool opening = true;
  bool writing = false;
  bool cancelled = false;
  bool closing = false;
  std::uint16_t cancelCode = goingAway;
  std::optional<TransportError> finalError;
  std::optional<Received> pendingRead;
  std::deque<Outgoing> queue;
  std::size_t queuedBytes = 0;  // of the messages in `queue`
  std::shared_ptr<std::promise<void>> pong;
};

namespace {

template <class Next>
struct Socket : WebSocketConnection::Impl {
  static constexpr bool secure = !std::is_same_v<Next, beast::tcp_stream>;

  explicit Socket(WebSocketOptions options) requires(!secure) : Impl(std::move(options)), ws(context) {}
  explicit Socket(WebSocketOptions options) requires secure : Impl(std::move(options)), ws(context, tls) {}

  beast::tcp_stream& lowest() { return beast::get_lowest_layer(ws); }

  net::awaitable<Failure> open(const URLTarget& target) override {
    const auto& place = target.hostHeader;
    tcp::resolver resolver(context);
    auto [resolveError, endpoints] = co_await resolver.async_resolve(target.host, target.port, tuple);
    if (resolveError)
      co_return transportFailure(TransportErrorKind::cannotConnect, "could not find " + place, resolveError);
    // One deadline for the connect and both handshakes.
    lowest().expires_after(options.openTimeout);
    auto [connectError, endpoint] = co_await lowest().async_connect(endpoints, tuple);
    if (connectError) {
      co_return transportFailure(TransportErrorKind::cannotConnect, "could not connect to " + place, connectError);
    }
    if constexpr (secure) {
      if (!options.pinning.prepareConnection(ws.next_layer().native_handle(), target.host)) {
        co_return TransportError{TransportErrorKind::tls, "TLS with " + place + " could not be set up"};
      }
      auto [error] = co_await ws.next_layer().async_handshake(ssl::stream_base::client, tuple);
      if (error) co_return transportFailure(TransportErrorKind::tls, "TLS with " + place + " failed", error);
    }
    ws.set_option(websocket::stream_base::decorator([headers = options.headers](websocket::request_type& request) {
      for (const auto& header : headers) request.set(header.name, header.value);
    }));
    websocket::response_type response;
    auto [error] = co_await ws.async_handshake(response, place, target.pathAndQuery, tuple);
    if (error) {
      if (error == websocket::error::upgrade_declined) {
        co_return TransportError{TransportErrorKind::io,
                                 "the hub refused the channel (HTTP " + std::to_string(response.result_int()) + ")"};
      }
      co_return transportFailure(TransportErrorKind::io, "could not open the channel with " + place, error);
    }
    // Open channels wait as long as the peer keeps them; only a close has a limit.
    lowest().expires_never();
    ws.set_option(websocket::stream_base::timeout{closeTimeout, websocket::stream_base::none(), false});
    ws.read_message_max(options.maxMessageSize);
    ws.control_callback([this](websocket::frame_type kind, beast::string_view) {
      if (kind == websocket::frame_type::pong && pong) pong->set_value(), pong.reset();
    });
    co_return std::nullopt;
  }

  net::awaitable<Failure> read(WebSocketMessage& out) override {
    beast::flat_buffer buffer;
    auto [error, size] = co_await ws.async_read(buffer, tuple);
    if (error) co_return transportFailure(TransportErrorKind::io, "the channel broke off", error);
    out.binary = ws.got_binary();
    out.data = beast::buffers_to_string(buffer.data());
    co_return std::nullopt;
  }

  net::awaitable<Failure> write(const WebSocketMessage& message) override {
    ws.binary(message.binary);
    auto [error, size] = co_await ws.async_write(net::buffer(message.data), tuple);
    if (error) co_return transportFailure(TransportErrorKind::io, "could not send on the channel", error);
    co_return std::nullopt;
  }

  net::awaitable<Failure> sendPing() override {
    auto [error] = co_await ws.async_ping({}, tuple);
    if (error) co_return transportFailure(TransportErrorKind::io, "could not ping", error);
    co_return std::nullopt;
  }

  net::awaitable<void> closeWith(std::uint16_t code) override {
    if (closing || !ws.is_open()) co_return;
    closing = true;
    auto [error] = co_await ws.async_close(websocket::close_reason(code), tuple);
    (void)error;
    drop();
  }

  void drop() override {
    beast::error_code ignored;
    lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
    lowest().socket().close(ignored);
  }

  websocket::stream<Next> ws;
};

std::shared_ptr<WebSocketConnection::Impl> started(const std::string& url, WebSocketOptions options) {
  auto target = urlTarget(url, "ws", "wss");
  std::shared_ptr<WebSocketConnection::Impl> impl;
  if (target && target->secure) {
    impl = std::make_shared<Socket<beast::ssl_stream<beast::tcp_stream>>>(std::move(options));
  } else {
    impl = std::make_shared<Socket<beast::tcp_stream>>(std::move(options));
  }
  if (target) {
    impl->start(std::move(*target));
  } else {
    impl->start(TransportError{TransportErrorKind::invalidURL, "invalid channel URL '" + url + "'"});
  }
  return impl;
}

}  // namespace

WebSocketConnection::WebSocketConnection(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<WebSocketConnection> WebSocketConnection::start(const std::string& url, WebSocketOptions options) {
  return std::unique_ptr<WebSocketConnection>(new WebSocketConnection(started(url, std::move(options))));
}

Expected<std::unique_ptr<WebSocketConnection>, TransportError> WebSocketConnection::open(const std::string& url,
                                                                                         WebSocketOptions options) {
  std::unique_ptr<WebSocketConnection> connection(new WebSocketConnection(started(url, std::move(options))));
  Failure failed;
  try {
    failed = connection->impl_->openedFuture.get();
  } catch (const std::future_error&) {
    failed = TransportError{TransportErrorKind::io, "could not open the channel"};
  }
  if (failed) return *failed;
  return connection;
}

WebSocketConnection::~WebSocketConnection() {
  close(goingAway);
  impl_->guard.reset();
  impl_->context.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

Expected<WebSocketMessage, TransportError> WebSocketConnection::receive() {
  Received promise;
  auto future = promise.get_future();
  net::post(impl_->context, [impl = impl_, promise = std::move(promise)]() mutable {
    if (impl->finalError) {
      promise.set_value(*impl->finalError);
    } else if (impl->opening) {
      impl->pendingRead = std::move(promise);
    } else {
      net::co_spawn(impl->context, impl->readOnce(std::move(promise)), ignoreThrown);
    }
  });
  return outcome(future);
}

Expected<std::monostate, TransportError> WebSocketConnection::send(WebSocketMessage message) {
  Sent promise;
  auto future = promise.get_future();
  net::post(impl_->context, [impl = impl_, message = std::move(message), promise = std::move(promise)]() mutable {
    impl->enqueue({std::move(message), std::move(promise)});
  });
  return outcome(future);
}

void WebSocketConnection::post(WebSocketMessage message) {
  net::post(impl_->context, [impl = impl_, message = std::move(message)]() mutable {
    impl->enqueue({std::move(message), std::nullopt});
  });
}

Expected<std::monostate, TransportError> WebSocketConnection::ping(std::chrono::milliseconds pongTimeout) {
  auto pong = std::make_shared<std::promise<void>>();
  auto ponged = pong->get_future();
  Sent sent;
  auto written = sent.get_future();
  net::co_spawn(
      impl_->context,
      [](std::shared_ptr<Impl> impl, std::shared_ptr<std::promise<void>> pong, Sent sent) -> net::awaitable<void> {
        if (impl->finalError || impl->opening) {
          sent.set_value(TransportError{TransportErrorKind::io, "the channel is not open"});
          co_return;
        }
        impl->pong = pong;
        auto failed = co_await impl->sendPing();
        if (failed) {
          sent.set_value(*failed);
        } else {
          sent.set_value(std::monostate{});
        }
      }(impl_, pong, std::move(sent)),
      ignoreThrown);
  auto result = outcome(written);
  if (!result) return result;
  if (ponged.wait_for(pongTimeout) != std::future_status::ready) {
    return TransportError{TransportErrorKind::timedOut, "no pong came back"};
  }
  return std::monostate{};
}

void WebSocketConnection::close(std::uint16_t code) {
  std::promise<void> closed;
  auto done = closed.get_future();
  net::co_spawn(
      impl_->context,
      [](std::shared_ptr<Impl> impl, std::uint16_t code, std::promise<void> closed) -> net::awaitable<void> {
        co_await impl->shutDown(code);
        impl->drop();
        closed.set_value();
      }(impl_, code, std::move(closed)),
      ignoreThrown);
  done.wait_for(closeTimeout + std::chrono::seconds(1));
}

void WebSocketConnection::interrupt(std::uint16_t code) {
  net::co_spawn(impl_->context, impl_->shutDown(code), ignoreThrown);
}

}  // namespace dovel
