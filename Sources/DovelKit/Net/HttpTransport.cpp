#include "DovelKit/Net/HttpTransport.hpp"
#include "DovelKit/Net/HttpExchange.hpp"
#include "DovelKit/Net/TransportFailure.hpp"
#include "DovelKit/Net/URLTarget.hpp"

#include <atomic>
#include <exception>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

namespace dovel {
namespace {

using Target = URLTarget;

http::request<http::string_body> requestFor(const Target& target, const HttpClientRequest& request) {
  http::request<http::string_body> message;
  message.version(11);
  message.method_string(request.method);
  message.target(target.pathAndQuery);
  message.set(http::field::host, target.hostHeader);
  for (const auto& header : request.headers) message.insert(header.name, header.value);
  if (request.body) message.body() = *request.body;
  // A TRACE carries no body, and Beast refuses to prepare one.
  if (request.body || message.method() != http::verb::trace) message.prepare_payload();
  return message;
}

// The socket of a transfer under way (in its coroutine's frame), so that a
// transfer left unfinished can end its connection with a reset: a server
// reads that as nobody waiting for its answer any more, where a close alone
// reads as a client done sending that still waits for it.
struct OpenConnection {
  tcp::socket* socket = nullptr;

  void resetIfOpen() const {
    beast::error_code ignored;
    if (socket && socket->is_open()) socket->set_option(net::socket_base::linger(true, 0), ignored);
  }
};

// A literal address and numeric port need no lookup; Asio's resolver would
// start a thread of its own for each request.
std::optional<tcp::endpoint> literalEndpoint(const Target& target) {
  beast::error_code error;
  auto address = net::ip::make_address(target.host, error);
  if (error || target.port.empty() || target.port.size() > 5 ||
      target.port.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const auto port = std::stoul(target.port);
  if (port > 65535) return std::nullopt;
  return tcp::endpoint(address, static_cast<unsigned short>(port));
}

}  // namespace

struct HttpTransport::Impl {
  // Settings of its own are made on the first https request: loading the
  // system's authorities takes tens of milliseconds that a plain-HTTP caller
  // (the command line) need not pay.
  explicit Impl(TransportOptions given) : options(std::move(given)) {
    if (!options.tls) options.tls = std::make_shared<const TLSClientContext>(options.trust);
  }

  net::awaitable<Failure> run(const Target& target, const HttpClientRequest& request, ResponseSink& sink, BodyCap& cap,
                              OpenConnection& open) {
    auto executor = co_await net::this_coro::executor;
    const auto& place = target.place;  // `target` outlives the transfer
    std::vector<tcp::endpoint> endpoints;
    if (auto literal = literalEndpoint(target)) {
      endpoints.push_back(*literal);
    } else {
      tcp::resolver resolver(executor);
      auto [resolveError, found] = co_await resolver.async_resolve(target.host, target.port, kTuple);
      if (resolveError)
        co_return transportFailure(TransportErrorKind::cannotConnect, "could not find " + place, resolveError);
      for (const auto& entry : found) endpoints.push_back(entry.endpoint());
    }

    beast::tcp_stream connection(executor);
    connection.expires_after(options.idleTimeout);
    auto [connectError, endpoint] = co_await connection.async_connect(endpoints, kTuple);
    if (connectError)
      co_return transportFailure(TransportErrorKind::cannotConnect, "could not connect to " + place, connectError);
    open.socket = &connection.socket();

    auto message = requestFor(target, request);
    if (!target.secure) {
      auto result = co_await plainExchange(connection, message, sink, options.idleTimeout, cap);
      beast::error_code ignored;
      connection.socket().shutdown(tcp::socket::shutdown_both, ignored);
      co_return result;
    }

    beast::ssl_stream<beast::tcp_stream> tls(std::move(connection), options.tls->native());
    open.socket = &beast::get_lowest_layer(tls).socket();
    if (!options.tls->trust().prepareConnection(tls.native_handle(), target.host)) {
      co_return TransportError{TransportErrorKind::tls, "TLS with " + place + " could not be set up"};
    }
    beast::get_lowest_layer(tls).expires_after(options.idleTimeout);
    auto [handshakeError] = co_await tls.async_handshake(ssl::stream_base::client, kTuple);
    if (handshakeError)
      co_return transportFailure(TransportErrorKind::tls, "TLS with " + place + " failed", handshakeError);

    auto result = co_await tlsExchange(tls, message, sink, options.idleTimeout, cap);
    beast::error_code ignored;
    beast::get_lowest_layer(tls).socket().shutdown(tcp::socket::shutdown_both, ignored);
    co_return result;
  }

  Expected<std::monostate, TransportError> transfer(const HttpClientRequest& request, ResponseSink& sink,
                                                    std::stop_token stop, BodyCap& cap);

  TransportOptions options;  // with its TLS settings
};

std::optional<std::string_view> HttpClientResponse::header(std::string_view name) const {
  for (const auto& item : headers) {
    if (beast::iequals(item.name, name)) return std::string_view(item.value);
  }
  return std::nullopt;
}

HttpTransport::HttpTransport(TransportOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

HttpTransport::~HttpTransport() = default;

Expected<std::monostate, TransportError> HttpTransport::Impl::transfer(const HttpClientRequest& request,
                                                                       ResponseSink& sink, std::stop_token stop,
                                                                       BodyCap& cap) {
  auto target = urlTarget(request.url, "http", "https");
  if (!target) return TransportError{TransportErrorKind::invalidURL, "invalid URL '" + request.url + "'"};

  // Each request runs on an event loop of its own, so callers on any thread
  // never share one.
  net::io_context context(1);
  Failure result;
  std::exception_ptr thrown;
  bool finished = false;
  OpenConnection open;
  net::co_spawn(context, run(*target, request, sink, cap, open), [&](std::exception_ptr error, Failure failure) {
    finished = true;
    thrown = error;
    result = std::move(failure);
  });
  std::atomic<bool> stopped{false};
  {
    // Stopping the loop abandons the transfer; its sockets close with it.
    std::stop_callback onStop(stop, [&] {
      stopped = true;
      context.stop();
    });
    if (options.totalTimeout) {
      context.run_for(*options.totalTimeout);
    } else {
      context.run();
    }
  }
  // The transfer's state goes with the loop, which closes its connection.
  if (!finished) open.resetIfOpen();
  if (!finished && !stopped) return TransportError{TransportErrorKind::timedOut, "no whole answer in time"};
  if (stopped && !result && !thrown) {
    return TransportError{TransportErrorKind::cancelled, "the transfer was stopped"};
  }
  if (thrown) {
    try {
      std::rethrow_exception(thrown);
    } catch (const std::exception& error) {
      return TransportError{TransportErrorKind::io, error.what()};
    }
  }
  if (result) return *result;
  return std::monostate{};
}

Expected<std::monostate, TransportError> HttpTransport::stream(const HttpClientRequest& request, ResponseSink& sink,
                                                               std::stop_token stop) const {
  BodyCap whole;
  return impl_->transfer(request, sink, std::move(stop), whole);
}

namespace {

class CollectingSink : public ResponseSink {
 public:
  explicit CollectingSink(HttpClientResponse& response) : response_(response) {}
  bool head(int status, const std::vector<HttpHeader>& headers) override {
    response_.status = status;
    response_.headers = headers;
    return true;
  }
  bool chunk(std::string_view bytes) override {
    response_.body.append(bytes);
    return true;
  }

 private:
  HttpClientResponse& response_;
};

}  // namespace

Expected<HttpClientResponse, TransportError> HttpTransport::send(const HttpClientRequest& request) const {
  HttpClientResponse response;
  CollectingSink sink(response);
  BodyCap cap{impl_->options.maxBodyBytes};
  auto result = impl_->transfer(request, sink, {}, cap);
  if (!result) return result.error();
  response.truncated = cap.reached;
  return response;
}

}  // namespace dovel
