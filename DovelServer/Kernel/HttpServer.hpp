#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DovelServer/Http/Router.hpp"

namespace dovel {

// A TLS identity as PEM text: the chain (own certificate first) and its key.
struct TLSPem {
  std::string certificatePEM;
  std::string privateKeyPEM;
};

struct ListenerSettings {
  std::string host = "0.0.0.0";
  std::uint16_t port = 0;  // 0: any free port
  int backlog = 256;
  std::optional<TLSPem> tls;  // plain HTTP when absent
  // Connections the listener holds at once from all addresses together, and
  // those one remote address may hold; one more is closed as soon as it is
  // accepted. No limit when absent.
  std::optional<std::size_t> maxConnections;
  std::optional<std::size_t> maxConnectionsPerAddress;
};

// How long the kernel waits on a peer. Tests shorten them.
struct ServerTimeouts {
  std::chrono::milliseconds request{30'000};         // TLS handshake, one request's head and body
  std::chrono::milliseconds idle{60'000};            // a kept-alive connection between requests
  std::chrono::milliseconds write{30'000};           // writing one answer
  std::chrono::milliseconds linger{2'000};           // draining an unread body before closing
  std::chrono::milliseconds shutdownGrace{5'000};    // open requests may finish after stop()
  std::chrono::milliseconds webSocketPing{30'000};   // a ping after this long without traffic
  std::chrono::milliseconds webSocketClose{15'000};  // opening and closing handshakes
  std::chrono::milliseconds acceptRetry{100};        // after a failed accept (out of file descriptors)
};

// One I/O thread per core, so that streams and channels spread over all of
// them; at least 2, at most 32, and 4 when the machine does not say.
inline std::size_t defaultIoThreads() {
  const std::size_t cores = std::thread::hardware_concurrency();
  return cores == 0 ? 4 : std::clamp<std::size_t>(cores, 2, 32);
}

struct ServerOptions {
  std::size_t threads = defaultIoThreads();  // I/O threads, one event loop each
  ServerTimeouts timeouts;
  // TLS handshakes in progress at once, each holding OpenSSL's state; more
  // wait in turn (within the request time-out) once their first record is here.
  std::size_t tlsHandshakesAtOnce = 1024;
  bool stopOnSignals = true;  // SIGTERM and SIGINT stop the server gracefully
};

enum class ServerErrorKind { tls, bind };

struct ServerError {
  ServerErrorKind kind;
  std::string message;
};

// HTTP/1.1 listeners (plain or TLS) served by a small pool of threads, each
// running its own event loop; connections are dealt to the loops in turn and
// stay on theirs. Each connection reads a head, routes it, runs the route's gate,
// then collects the body within the route's limit (413 beyond it), calls the
// handler and writes the answer; kept-alive connections loop. An unknown
// route gets an empty 404, a failing handler an empty 500. Streamed answers
// and WebSockets run until the peer leaves, their source ends or stop().
// Thread-safe: stop() may be called from any thread; the rest from one.
class HttpServer {
 public:
  explicit HttpServer(ServerOptions options = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Adds a listener served by `router`. A TLS chain or key that cannot be
  // read, or that do not fit together, is reported here; nothing is bound.
  std::optional<ServerError> addListener(ListenerSettings settings, Router router);

  // Binds every listener in order, then serves until stop() or a signal.
  // When one cannot bind, every other is closed again and the error is
  // returned before anything is served. `onListening` gets the bound ports,
  // in the order the listeners were added, once all accept connections.
  // Returns nothing after a normal stop. Runs once per server.
  std::optional<ServerError> run(std::function<void(const std::vector<std::uint16_t>&)> onListening = {});

  // Stops accepting, closes idle connections, lets open requests finish
  // within the grace time, then makes run() return. Before run(), run()
  // returns at once.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace dovel
