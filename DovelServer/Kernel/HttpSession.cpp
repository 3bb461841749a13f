#include "DovelServer/Kernel/HttpSession.hpp"

#include "DovelServer/Kernel/StreamSession.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/span_body.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <exception>

#include "DovelKit/Net/NetAliases.hpp"
#include "DovelServer/Kernel/RequestReader.hpp"
#include "DovelServer/Kernel/TLSGate.hpp"

namespace dovel::kernel {

namespace {

// Bytes of an unread body drained before closing, so that the client sees
// our answer instead of a reset.
constexpr std::size_t kLingerLimit = 64 * 1024 * 1024;

// Runs a gate or handler; anything it throws becomes an empty 500.
template <class F>
HttpResponse guarded(F&& f) {
  try {
    return f();
  } catch (...) {
    return HttpResponse::status(500);
  }
}

HttpRequest requestFromHead(const RequestParser& parser, const std::string& remoteAddress) {
  const auto& head = parser.get();
  HttpRequest request;
  request.remoteAddress = remoteAddress;
  request.method = std::string(head.method_string());
  request.target = std::string(head.target());
  for (const auto& field : head) {
    request.headers.push_back({std::string(field.name_string()), std::string(field.value())});
  }
  return request;
}

template <class Stream>
net::awaitable<bool> writeResponse(Stream& stream, const HttpResponse& response, unsigned version, bool keepAlive,
                                   const ServerTimeouts& timeouts) {
  // The body is sent from where the answer holds it, not from a copy.
  http::response<http::span_body<const char>> message{static_cast<http::status>(response.statusCode), version};
  message.reason(reasonPhrase(response.statusCode));
  for (const auto& header : response.headers) message.insert(header.name, header.value);
  const auto body = response.bodyBytes();
  message.body() = {body.data(), body.size()};
  message.content_length(body.size());
  message.keep_alive(keepAlive);
  beast::get_lowest_layer(stream).expires_after(timeouts.write);
  auto [ec, written] = co_await http::async_write(stream, message, kTuple);
  co_return !ec;
}

// Reads what the peer sent next into `reader`; false once it failed or the peer left.
net::awaitable<bool> readMore(PlainStream& stream, RequestReader& reader) {
  auto [error, bytes] = co_await stream.async_read_some(reader.space(), kTuple);
  reader.received(error ? 0 : bytes);
  co_return !error;
}

// A TLS connection waits for the peer's bytes without a buffer of its own,
// as most kept-alive connections do most of the time: they are read into the
// loop's scratch and then handed to the reader.
net::awaitable<bool> readMore(TLSStream& stream, RequestReader& reader) {
  while (true) {
    boost::system::error_code error;
    const auto scratch = loopScratch();
    const std::size_t bytes =
        readNow(stream, net::buffer(scratch.data(), std::min(scratch.size(), reader.room())), error);
    if (error == net::error::would_block) {
      if (co_await awaitReadable(stream)) co_return false;
      continue;
    }
    if (error || bytes == 0) co_return false;
    reader.take(std::string_view(static_cast<const char*>(scratch.data()), bytes));
    co_return true;
  }
}

// The answer to a request the reader refused.
HttpResponse refusal(ReadProgress progress) {
  if (progress == ReadProgress::tooLarge) return HttpResponse::status(413);
  return HttpResponse::text(400,
                            "The request is not HTTP the hub can read: its head or its body's framing is "
                            "malformed.");
}

// Reads and drops what the peer still sends: how much, 0 once it is done or failed.
net::awaitable<std::size_t> discardSome(PlainStream& stream, std::array<char, 16 * 1024>& scratch) {
  auto [ec, n] = co_await stream.async_read_some(net::buffer(scratch), kTuple);
  co_return ec ? 0 : n;
}

net::awaitable<std::size_t> discardSome(TLSStream& stream, std::array<char, 16 * 1024>&) {
  auto [ec, n] = co_await stream.async_discard_some(kTuple);
  co_return ec ? 0 : n;
}

// Tells the peer we are done sending, then reads and drops whatever it still
// sends for a short while, so that closing does not reset the connection
// before the peer has read our answer.
template <class Lowest>
net::awaitable<void> lingeringClose(Lowest& lowest, const ServerTimeouts& timeouts) {
  boost::system::error_code ignored;
  lowest.socket().shutdown(tcp::socket::shutdown_send, ignored);
  lowest.expires_after(timeouts.linger);
  std::array<char, 16 * 1024> scratch;
  std::size_t drained = 0;
  while (drained < kLingerLimit) {
    const std::size_t n = co_await discardSome(lowest, scratch);
    if (n == 0) break;
    drained += n;
  }
  lowest.socket().close(ignored);
}

// A request that asked for and was granted a WebSocket, with the bytes the
// peer sent after it.
struct Upgrade {
  http::request<http::string_body> request;
  std::shared_ptr<WebSocketChannel> channel;
  std::string leftover;
};

// A streamed answer, written once the state of its request is gone: a
// stream may stay open for days.
struct Streamed {
  HttpResponse response;
  unsigned version;
};

struct Outcome {
  bool keepAlive = false;
  bool bodyUnread = false;
  std::shared_ptr<Upgrade> upgrade;
  std::shared_ptr<Streamed> streamed;
};

// Reads, routes and answers one request.
template <class Stream>
net::awaitable<std::optional<Outcome>> serveOne(Stream& stream, RequestReader& reader, const Router& router,
                                                const std::shared_ptr<SessionShared>& shared, SessionControl& control,
                                                bool first) {
  const auto& timeouts = shared->timeouts;
  auto& tcpStream = beast::get_lowest_layer(stream);

  // One deadline for the whole request, head and body, from its first byte
  // (from the start on a new connection); a kept-alive connection waits for
  // that byte within the idle time.
  bool started = first || reader.buffered() > 0;
  tcpStream.expires_after(started ? timeouts.request : timeouts.idle);
  auto headProgress = reader.parseHead();
  while (headProgress == ReadProgress::needMore) {
    if (!co_await readMore(stream, reader)) co_return std::nullopt;
    if (!started) {
      started = true;
      tcpStream.expires_after(timeouts.request);
    }
    headProgress = reader.parseHead();
  }
  control.busy = true;
  if (headProgress != ReadProgress::done) {
    if (co_await writeResponse(stream, refusal(headProgress), 11, false, timeouts)) co_return Outcome{false, true};
    co_return std::nullopt;
  }
  auto& parser = reader.parser();

  const unsigned version = parser.get().version();
  const auto contentLength = parser.content_length();
  const bool hasBody = parser.chunked() || (contentLength && *contentLength > 0);
  bool bodyUnread = hasBody;
  HttpRequest request = requestFromHead(parser, control.remoteAddress);
  std::optional<HttpResponse> response;

  auto target = parseTarget(request.target);
  const RouteMatch* matched = nullptr;
  std::optional<RouteMatch> match;
  if (!target) {
    response = HttpResponse::text(400,
                                  "The request's target is not a path: it begins with \"/\", and \"%\" "
                                  "stands only before two hexadecimal digits.");
  } else {
    request.path = std::move(target->path);
    request.queryItems = std::move(target->queryItems);
    match = router.match(request.method, request.path);
    if (!match) {
      response = HttpResponse::status(404);
    } else {
      matched = &*match;
      request.pathParams = match->pathParams;
    }
  }

  if (matched && matched->route->gate) {
    try {
      response = matched->route->gate(request);
    } catch (...) {
      response = HttpResponse::status(500);
    }
  }

  if (matched && !response && matched->route->bodyLimit && hasBody) {
    const std::size_t limit = *matched->route->bodyLimit;
    if (contentLength && *contentLength > limit) {
      response = HttpResponse::status(413);
    } else {
      // An HTTP/1.0 client cannot have meant it: it gets no interim answer.
      auto expect = request.header("Expect");
      if (version >= 11 && expect && equalsIgnoringCase(*expect, "100-continue")) {
        http::response<http::empty_body> proceed{http::status::continue_, version};
        co_await http::async_write(stream, proceed, kTuple);
      }
      auto bodyProgress = reader.parseBody(limit);
      while (bodyProgress == ReadProgress::needMore) {
        if (!co_await readMore(stream, reader)) co_return std::nullopt;
        bodyProgress = reader.parseBody(limit);
      }
      if (bodyProgress == ReadProgress::done) {
        request.body = std::move(parser.get().body());
        bodyUnread = false;
      } else {
        response = refusal(bodyProgress);
      }
    }
  }

  if (matched && !response && matched->route->upgrade && websocket::is_upgrade(parser.get())) {
    std::shared_ptr<WebSocketChannel> channel;
    try {
      channel = matched->route->upgrade(request);
    } catch (...) {
    }
    if (channel) {
      auto upgrade = std::make_shared<Upgrade>(Upgrade{parser.release(), std::move(channel), reader.unparsed()});
      co_return Outcome{false, false, std::move(upgrade)};
    }
    response = HttpResponse::status(500);
  }

  if (matched && !response) {
    response = guarded([&] { return matched->route->handler(request); });
  }
  if (response->deferred) {
    // The request's deadline is for reading it: an answer whose work has
    // begun is written however long it takes to make, within the write's
    // own time. Left to fire, the deadline would also cancel the watch for
    // a peer that leaves while its answer waits.
    tcpStream.expires_never();
    auto answer =
        co_await awaitDeferred(*response->deferred, beast::get_lowest_layer(stream).socket(), shared, control);
    if (!answer) co_return std::nullopt;
    response = std::move(*answer);
  }
  if (response->stream) {
    co_return Outcome{false, false, nullptr, std::make_shared<Streamed>(Streamed{std::move(*response), version})};
  }

  const bool keepAlive = parser.get().keep_alive() && !bodyUnread && !response->closeConnection && !control.stopping;
  if (!co_await writeResponse(stream, *response, version, keepAlive, timeouts)) co_return std::nullopt;
  co_return Outcome{keepAlive, bodyUnread};
}

// How a connection's request loop ended: drain the peer's unread body,
// hand over to a WebSocket, or simply close.
struct ConnectionEnd {
  bool linger = false;
  std::shared_ptr<Upgrade> upgrade;
  std::shared_ptr<Streamed> streamed;
};

template <class Stream>
net::awaitable<ConnectionEnd> serveConnection(Stream& stream, const Router& router,
                                              const std::shared_ptr<SessionShared>& shared, SessionControl& control) {
  RequestReader reader;
  for (bool first = true;; first = false) {
    control.busy = false;
    if (control.stopping) co_return ConnectionEnd{};
    auto outcome = co_await serveOne(stream, reader, router, shared, control, first);
    if (!outcome) co_return ConnectionEnd{};
    if (outcome->upgrade) co_return ConnectionEnd{false, std::move(outcome->upgrade)};
    if (outcome->streamed) co_return ConnectionEnd{false, nullptr, std::move(outcome->streamed)};
    if (!outcome->keepAlive) co_return ConnectionEnd{outcome->bodyUnread, nullptr};
  }
}

// Ends a connection whose last answer is out: a TCP FIN, or TLS's
// close_notify within the linger time.
net::awaitable<void> shutDownSending(PlainStream& stream, const ServerTimeouts&) {
  boost::system::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  co_return;
}

net::awaitable<void> shutDownSending(TLSStream& stream, const ServerTimeouts& timeouts) {
  if (!stream.socket().is_open()) co_return;
  stream.expires_after(timeouts.linger);
  co_await stream.async_shutdown(kTuple);
}

// The TLS handshake; a plain connection has none. False when it failed.
net::awaitable<bool> handshake(PlainStream&, const std::shared_ptr<SessionShared>&, SessionControl&) { co_return true; }

net::awaitable<bool> handshake(TLSStream& stream, const std::shared_ptr<SessionShared>& shared,
                               SessionControl& control) {
  co_return co_await gatedHandshake(stream, shared, control);
}

// One connection, plain or TLS, from its handshake to its end.
template <class Stream>
net::awaitable<void> serveStream(Stream& stream, const Router& router, const std::shared_ptr<SessionShared>& shared,
                                 SessionControl& control) {
  control.close = [&stream] { stream.close(); };
  if (control.stopping) stream.close();
  if (co_await handshake(stream, shared, control)) {
    auto end = co_await serveConnection(stream, router, shared, control);
    if (end.upgrade) {
      co_await serveWebSocket(stream, std::move(end.upgrade->request), std::move(end.upgrade->leftover),
                              std::move(end.upgrade->channel), shared, control);
    } else if (end.streamed) {
      co_await writeStreamedResponse(stream, end.streamed->response, end.streamed->version, shared, control);
    } else if (end.linger && stream.socket().is_open()) {
      co_await lingeringClose(stream, shared->timeouts);
    } else {
      co_await shutDownSending(stream, shared->timeouts);
    }
  }
  control.close = nullptr;
}

net::awaitable<void> plainSession(LoopSocket socket, std::shared_ptr<const Router> router,
                                  std::shared_ptr<SessionShared> shared, std::shared_ptr<SessionControl> control) {
  PlainStream stream(tcp::socket(std::move(socket)));
  co_await serveStream(stream, *router, shared, *control);
}

// `tls` stays alive as long as the connection that uses it.
net::awaitable<void> tlsSession(LoopSocket socket, std::shared_ptr<const Router> router,
                                std::shared_ptr<net::ssl::context> tls, std::shared_ptr<SessionShared> shared,
                                std::shared_ptr<SessionControl> control) {
  TLSStream stream(std::move(socket), tls->native_handle());
  co_await serveStream(stream, *router, shared, *control);
}

void sessionEnded(const std::shared_ptr<SessionShared>& shared, const std::shared_ptr<SessionControl>& control) {
  std::function<void()> drained;
  {
    std::lock_guard lock(shared->mutex);
    shared->sessions.erase(control);
    if (shared->stopping && shared->sessions.empty()) drained = shared->onDrained;
  }
  // The loops keep freed heap for reuse (see keepFreedHeapForReuse); once a
  // burst of connections is over, that heap goes back instead of staying
  // with the process for good.
  shared->memoryReturn.connectionEnded();
  if (drained) drained();
}

}  // namespace

void startSession(LoopSocket socket, std::string remoteAddress, std::shared_ptr<const Router> router,
                  std::shared_ptr<net::ssl::context> tls, std::shared_ptr<SessionShared> shared,
                  std::function<void()> ended) {
  auto control = std::make_shared<SessionControl>();
  control->executor = socket.get_executor();
  control->remoteAddress = std::move(remoteAddress);
  {
    std::lock_guard lock(shared->mutex);
    control->stopping = shared->stopping;
    shared->sessions.insert(control);
  }
  shared->memoryReturn.connectionBegan();
  auto done = [shared, control, ended = std::move(ended)](std::exception_ptr) {
    if (ended) ended();
    sessionEnded(shared, control);
  };
  if (tls) {
    net::co_spawn(control->executor, tlsSession(std::move(socket), std::move(router), std::move(tls), shared, control),
                  std::move(done));
  } else {
    net::co_spawn(control->executor, plainSession(std::move(socket), std::move(router), shared, control),
                  std::move(done));
  }
}

}  // namespace dovel::kernel
