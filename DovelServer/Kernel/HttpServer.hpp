#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "DovelServer/Http/Router.hpp"
#include "DovelServer/Http/ServerOptions.hpp"

namespace dovel {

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

  // Asks for the heap that another part of the server freed in bulk to go
  // back to the system, when the server's own spacing of returns allows.
  void returnFreedMemory();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace dovel
