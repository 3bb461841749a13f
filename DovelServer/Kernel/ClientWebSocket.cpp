/*
 * Implements a client WebSocket whose network work all runs on one private io_context thread,
 * while the public calls post work there and block on promises for the outcome. Impl holds the
 * shared state and the outgoing queue; the Socket template supplies the plain or TLS transport
 * beneath it. Construction starts a connect coroutine. Reads and sends made while it is still
 * opening are parked in pendingRead and the queue, then either released when it succeeds or failed
 * together with the open's error. Once finalError is set, later receive and send calls return it
 * at once.
 */
#include "DovelServer/Kernel/ClientWebSocket.hpp"
#include "DovelKit/Net/TransportFailure.hpp"
#include "DovelKit/Net/URLTarget.hpp"

#include <deque>
#include <future>
#include <optional>
#include <thread>
#include <type_traits>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "DovelServer/Kernel/Net.hpp"

namespace dovel {

namespace {

using Failure = std::optional<TransportError>;
using Sent = std::promise<Expected<std::monostate, TransportError>>;

// How long a closing handshake may take before the socket is just dropped.
constexpr auto kCloseTimeout = std::chrono::seconds(2);

using Target = URLTarget;

}  // namespace

// Everything below runs on the one I/O thread, except the public wrappers,
// which only post to it and wait on promises.
struct ClientWebSocket::Impl : std::enable_shared_from_this<ClientWebSocket::Impl> {
  // One queued message: done is empty for post, which reports no outcome, and holds send's promise
  // otherwise.
  struct Outgoing {
    WebSocketMessage message;
    std::optional<Sent> done;
  };

  // Applies the pinning options to the TLS context before a secure Socket builds its stream on it.
  explicit Impl(ClientWebSocketOptions options) : options(std::move(options)) { this->options.pinning.configure(tls); }
  virtual ~Impl() = default;

  virtual net::awaitable<Failure> open(const Target& target) = 0;
  virtual net::awaitable<Failure> read(WebSocketMessage& out) = 0;
  virtual net::awaitable<Failure> write(const WebSocketMessage& message) = 0;
  virtual net::awaitable<Failure> sendPing() = 0;
  virtual net::awaitable<void> closeWith(std::uint16_t code) = 0;
  virtual void drop() = 0;

  // The connect coroutine is spawned before the thread starts running the context, so it is the
  // first work the thread sees; the work guard keeps run from returning while nothing is pending.
  void start(std::optional<Target> target) {
    net::co_spawn(context, connect(std::move(target)), net::detached);
    thread = std::thread([this] { context.run(); });
  }

  // Holds self so the Impl outlives the coroutine. A missing target fails as invalidURL without
  // touching the network.
  net::awaitable<void> connect(std::optional<Target> target) {
    auto self = shared_from_this();
    Failure failed;
    if (!target) {
      failed = TransportError{TransportErrorKind::invalidURL, "invalid WebSocket URL"};
    } else {
      failed = co_await open(*target);
    }
    // A cancel that lands during the open wins even when the open succeeded: the new connection is
    // closed with the cancel's code and the outcome becomes cancelled.
    if (cancelled) {
      if (!failed) co_await closeWith(cancelCode);
      failed = TransportError{TransportErrorKind::cancelled, "the WebSocket was cancelled"};
    }
    // Clearing opening before the parked work is released means receive and send from here on go
    // straight to readOnce and drain instead of parking.
    opening = false;
    if (failed) {
      finalError = *failed;
      failAll();
      co_return;
    }
    // Releases the read and the sends that arrived during the open; the comma expression resets
    // pendingRead after its promise was moved into the coroutine.
    if (pendingRead) net::co_spawn(context, readOnce(std::move(*pendingRead)), net::detached), pendingRead.reset();
    if (!queue.empty()) net::co_spawn(context, drain(), net::detached);
  }

  // Answers the parked read and every queued send with finalError, which must already be set;
  // queued posts are simply dropped.
  void failAll() {
    if (pendingRead) pendingRead->set_value(*finalError), pendingRead.reset();
    for (auto& outgoing : queue) {
      if (outgoing.done) outgoing.done->set_value(*finalError);
    }
    queue.clear();
  }

  // A read failure becomes finalError only when none is set yet, so the first cause sticks; after
  // a cancel it is reported as cancelled whatever the socket said.
  net::awaitable<void> readOnce(std::promise<Expected<WebSocketMessage, TransportError>> promise) {
    auto self = shared_from_this();
    WebSocketMessage message;
    auto failed = co_await read(message);
    if (failed) {
      if (cancelled) failed = TransportError{TransportErrorKind::cancelled, "the WebSocket was cancelled"};
      if (!finalError) finalError = failed;
      promise.set_value(*failed);
    } else {
      promise.set_value(std::move(message));
    }
  }

  // Only one drain loop writes at a time: a second call returns at once, and the running loop
  // still sends what was queued meanwhile because it checks the queue after each write. Once
  // finalError is set, the remaining messages fail with it unwritten.
  net::awaitable<void> drain() {
    auto self = shared_from_this();
    if (writing) co_return;
    writing = true;
    while (!queue.empty()) {
      auto outgoing = std::move(queue.front());
      queue.pop_front();
      Failure failed = finalError ? finalError : co_await write(outgoing.message);
      if (outgoing.done) {
        if (failed) outgoing.done->set_value(*failed);
        else outgoing.done->set_value(std::monostate{});
      }
    }
    writing = false;
  }

  ClientWebSocketOptions options;
  // Concurrency hint of 1: only the one thread runs this context.
  net::io_context context{1};
  // Keeps context.run going while no work is pending; the destructor resets it before stopping the
  // context.
  net::executor_work_guard<net::io_context::executor_type> guard = net::make_work_guard(context);
  ssl::context tls{ssl::context::tls_client};
  std::thread thread;

  // I/O thread only.
  bool opening = true;
  // True while a drain loop runs.
  bool writing = false;
  // Set by cancel or the destructor; turns a later open or read failure into cancelled.
  bool cancelled = false;
  // Makes closeWith send its close frame at most once.
  bool closing = false;
  // Close code used when a cancel lands during the open; 1001 unless cancel gave another.
  std::uint16_t cancelCode = 1001;
  // The first terminal error; once set, new reads and sends fail with it immediately.
  std::optional<TransportError> finalError;
  // A receive that arrived during the open; at most one, since receive blocks its one caller.
  std::optional<std::promise<Expected<WebSocketMessage, TransportError>>> pendingRead;
  std::deque<Outgoing> queue;
  // The promise of the ping awaiting its pong; the control callback fulfils and clears it.
  std::shared_ptr<std::promise<void>> pong;
};

namespace {

// Next is the layer under the WebSocket: beast::tcp_stream for ws, an ssl_stream over it for wss;
// secure follows from which.
template <class Next>
struct Socket : ClientWebSocket::Impl {
  static constexpr bool secure = !std::is_same_v<Next, beast::tcp_stream>;

  // The plain stream needs only the context; the secure one also takes tls, which Impl's
  // constructor has already configured.
  explicit Socket(ClientWebSocketOptions options)
    requires(!secure)
      : Impl(std::move(options)), ws(context) {}
  explicit Socket(ClientWebSocketOptions options)
    requires secure
      : Impl(std::move(options)), ws(context, tls) {}

  // The TCP layer under any TLS, where the open timeout and socket shutdown apply.
  beast::tcp_stream& lowest() { return beast::get_lowest_layer(ws); }

  // Resolves, connects, runs TLS with pinning for wss, then the WebSocket upgrade, with the
  // configured headers added to the request.
  net::awaitable<Failure> open(const Target& target) override {
    tcp::resolver resolver(context);
    auto [resolveError, endpoints] = co_await resolver.async_resolve(target.host, target.port, kTuple);
    if (resolveError) {
      co_return transportFailure(TransportErrorKind::cannotConnect, "could not find " + target.hostHeader, resolveError);
    }
    // This deadline covers connect, TLS and the upgrade; it is lifted once the upgrade succeeds.
    lowest().expires_after(options.openTimeout);
    auto [connectError, endpoint] = co_await lowest().async_connect(endpoints, kTuple);
    if (connectError) {
      co_return transportFailure(TransportErrorKind::cannotConnect, "could not connect to " + target.hostHeader, connectError);
    }
    if constexpr (secure) {
      if (!options.pinning.prepareConnection(ws.next_layer().native_handle(), target.host)) {
        co_return TransportError{TransportErrorKind::tls, "TLS with " + target.hostHeader + " could not be set up"};
      }
      auto [error] = co_await ws.next_layer().async_handshake(ssl::stream_base::client, kTuple);
      if (error) co_return transportFailure(TransportErrorKind::tls, "TLS with " + target.hostHeader + " failed", error);
    }
    ws.set_option(websocket::stream_base::decorator([headers = options.headers](websocket::request_type& request) {
      for (const auto& [name, value] : headers) request.set(name, value);
    }));
    websocket::response_type response;
    auto [error] = co_await ws.async_handshake(response, target.hostHeader, target.pathAndQuery, kTuple);
    if (error) {
      // A server that answered without upgrading is reported with its HTTP status, so a refusal
      // reads differently from a broken connection.
      if (error == websocket::error::upgrade_declined) {
        co_return TransportError{TransportErrorKind::io,
                                 "the server refused the WebSocket (HTTP " + std::to_string(response.result_int()) + ")"};
      }
      co_return transportFailure(TransportErrorKind::io, "could not open the WebSocket with " + target.hostHeader, error);
    }
    // From here beast's own timeouts apply: none while idle, kCloseTimeout for the closing
    // handshake, and no automatic keep-alive pings.
    lowest().expires_never();
    ws.set_option(websocket::stream_base::timeout{kCloseTimeout, websocket::stream_base::none(), false});
    // A message larger than maxMessageSize fails the read.
    ws.read_message_max(options.maxMessageSize);
    // Fulfils the pending ping's promise on a pong and clears it, so a second pong does nothing.
    ws.control_callback([this](websocket::frame_type kind, beast::string_view) {
      if (kind == websocket::frame_type::pong && pong) pong->set_value(), pong.reset();
    });
    co_return std::nullopt;
  }

  // Reads one whole message and copies its bytes out; got_binary tells whether it arrived as
  // binary.
  net::awaitable<Failure> read(WebSocketMessage& out) override {
    beast::flat_buffer buffer;
    auto [error, size] = co_await ws.async_read(buffer, kTuple);
    if (error) co_return transportFailure(TransportErrorKind::io, "the WebSocket broke off", error);
    out.binary = ws.got_binary();
    out.data = beast::buffers_to_string(buffer.data());
    co_return std::nullopt;
  }

  // Sets the frame type on the stream before each write, since beast keeps it as stream state.
  net::awaitable<Failure> write(const WebSocketMessage& message) override {
    ws.binary(message.binary);
    auto [error, size] = co_await ws.async_write(net::buffer(message.data), kTuple);
    if (error) co_return transportFailure(TransportErrorKind::io, "could not send on the WebSocket", error);
    co_return std::nullopt;
  }

  net::awaitable<Failure> sendPing() override {
    auto [error] = co_await ws.async_ping({}, kTuple);
    if (error) co_return transportFailure(TransportErrorKind::io, "could not ping", error);
    co_return std::nullopt;
  }

  // Sends a close frame with code, then drops the socket whatever the outcome. It does nothing
  // when a close already started or the stream is not open.
  net::awaitable<void> closeWith(std::uint16_t code) override {
    if (closing || !ws.is_open()) co_return;
    closing = true;
    auto [error] = co_await ws.async_close(websocket::close_reason(code), kTuple);
    (void)error;
    drop();
  }

  // Shuts down and closes the TCP socket, ignoring errors; operations pending on it then end with
  // an error, which is how cancel cuts an open short.
  void drop() override {
    beast::error_code ignored;
    lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
    lowest().socket().close(ignored);
  }

  websocket::stream<Next> ws;
};

}  // namespace

// A URL that yields no target still gets a plain Socket, so start can report invalidURL through
// connect.
ClientWebSocket::ClientWebSocket(const std::string& url, ClientWebSocketOptions options) {
  auto target = urlTarget(url, "ws", "wss");
  if (target && target->secure) {
    impl_ = std::make_shared<Socket<beast::ssl_stream<beast::tcp_stream>>>(std::move(options));
  } else {
    impl_ = std::make_shared<Socket<beast::tcp_stream>>(std::move(options));
  }
  impl_->start(std::move(target));
}

// Runs the close on the I/O thread and waits a bounded time for it, then stops the context and
// joins the thread. A socket still opening is only dropped, not closed gracefully, and is marked
// cancelled so the open reports cancelled.
ClientWebSocket::~ClientWebSocket() {
  std::promise<void> closed;
  auto done = closed.get_future();
  net::co_spawn(impl_->context, [](std::shared_ptr<Impl> impl, std::promise<void> closed) -> net::awaitable<void> {
    if (!impl->opening) co_await impl->closeWith(1001);
    impl->cancelled = true;
    impl->drop();
    closed.set_value();
  }(impl_, std::move(closed)), net::detached);
  // Bounded so a stuck close cannot hang the destructor; stopping the context abandons whatever
  // remains.
  done.wait_for(kCloseTimeout + std::chrono::seconds(1));
  impl_->guard.reset();
  impl_->context.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

// Decides on the I/O thread: an earlier terminal error answers at once, a read during the open is
// parked, and otherwise a read coroutine starts. The caller blocks until the promise is set.
Expected<WebSocketMessage, TransportError> ClientWebSocket::receive() {
  std::promise<Expected<WebSocketMessage, TransportError>> promise;
  auto future = promise.get_future();
  net::post(impl_->context, [impl = impl_, promise = std::move(promise)]() mutable {
    if (impl->finalError) {
      promise.set_value(*impl->finalError);
    } else if (impl->opening) {
      impl->pendingRead = std::move(promise);
    } else {
      net::co_spawn(impl->context, impl->readOnce(std::move(promise)), net::detached);
    }
  });
  return future.get();
}

// Blocks until this message's write finishes or fails; sends and posts keep their calling order in
// the one queue.
Expected<std::monostate, TransportError> ClientWebSocket::send(WebSocketMessage message) {
  Sent promise;
  auto future = promise.get_future();
  net::post(impl_->context, [impl = impl_, message = std::move(message), promise = std::move(promise)]() mutable {
    if (impl->finalError) return promise.set_value(*impl->finalError);
    impl->queue.push_back({std::move(message), std::move(promise)});
    // While opening, the message waits in the queue for connect to start the drain.
    if (!impl->opening) net::co_spawn(impl->context, impl->drain(), net::detached);
  });
  return future.get();
}

// Like send, but without waiting; after a terminal error the message is dropped silently.
void ClientWebSocket::post(WebSocketMessage message) {
  net::post(impl_->context, [impl = impl_, message = std::move(message)]() mutable {
    if (impl->finalError) return;
    impl->queue.push_back({std::move(message), std::nullopt});
    if (!impl->opening) net::co_spawn(impl->context, impl->drain(), net::detached);
  });
}

// Waits twice: first for the ping frame to be written, then up to pongTimeout for the control
// callback to fulfil the pong promise.
Expected<std::monostate, TransportError> ClientWebSocket::ping(std::chrono::milliseconds pongTimeout) {
  auto pong = std::make_shared<std::promise<void>>();
  auto ponged = pong->get_future();
  Sent sent;
  auto written = sent.get_future();
  net::co_spawn(impl_->context, [](std::shared_ptr<Impl> impl, std::shared_ptr<std::promise<void>> pong,
                                   Sent sent) -> net::awaitable<void> {
    // Refused while opening as well as after an error, where send would queue instead.
    if (impl->finalError || impl->opening) {
      sent.set_value(TransportError{TransportErrorKind::io, "the WebSocket is not open"});
      co_return;
    }
    // Replaces any earlier pong promise, which is why only one ping may run at a time.
    impl->pong = pong;
    auto failed = co_await impl->sendPing();
    if (failed) sent.set_value(*failed);
    else sent.set_value(std::monostate{});
  }(impl_, pong, std::move(sent)), net::detached);
  auto result = written.get();
  if (!result) return result;
  if (ponged.wait_for(pongTimeout) != std::future_status::ready) {
    return TransportError{TransportErrorKind::timedOut, "no pong came back"};
  }
  return std::monostate{};
}

// Does not wait. During the open it only drops the socket, and connect then reports cancelled;
// after the open it closes with code, and a read blocked meanwhile fails as cancelled.
void ClientWebSocket::cancel(std::uint16_t code) {
  net::co_spawn(impl_->context, [](std::shared_ptr<Impl> impl, std::uint16_t code) -> net::awaitable<void> {
    impl->cancelled = true;
    impl->cancelCode = code;
    if (impl->opening) {
      impl->drop();  // cuts a connect short; the open reports the cancel
      co_return;
    }
    co_await impl->closeWith(code);
  }(impl_, code), net::detached);
}

}  // namespace dovel
