#pragma once

// Kernel-internal: serving one accepted connection, and what all the
// connections of one server share.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "DovelServer/Kernel/HandshakeSlots.hpp"
#include "DovelServer/Kernel/HelloBudget.hpp"
#include "DovelServer/Kernel/HttpServer.hpp"
#include "DovelServer/Kernel/MemoryReturn.hpp"
#include "DovelServer/Kernel/TLSStream.hpp"

namespace dovel::kernel {

// One connection as the server sees it. Every field is touched only on the
// connection's own event loop (`executor`, run by one thread).
struct SessionControl {
  boost::asio::any_io_executor executor;
  std::function<void()> close;  // set while the connection is open
  bool busy = false;            // a request is being handled
  bool stopping = false;        // finish the current request, then close
  std::function<void()> wake;   // set while a stream or WebSocket waits; stop() calls it
  std::string remoteAddress;    // the peer's, looked up once; empty when unknown
};

// What every connection of one server shares.
struct SessionShared {
  explicit SessionShared(const ServerOptions& options)
      : timeouts(options.timeouts),
        handshakes(options.tlsHandshakesAtOnce, options.tlsHandshakesPerAddress),
        hellos(options.tlsHelloBytes),
        memoryReturn(options.memoryReturn) {}

  const ServerTimeouts timeouts;
  HandshakeSlots handshakes;
  HelloBudget hellos;
  MemoryReturn memoryReturn;
  std::mutex mutex;
  // State below is protected by mutex.
  std::set<std::shared_ptr<SessionControl>> sessions;
  bool stopping = false;
  std::function<void()> onDrained;  // called, unlocked, when stopping and the last session ended
  bool loopGone = false;            // the event loop is destroyed: nothing may be posted to it
};

// True when the calling thread runs the event loop of `executor`.
bool runsOnThisThread(const boost::asio::any_io_executor& executor);

// Runs `wake` on `executor` from any thread, unless the event loop is gone;
// at once when called on that loop itself.
std::function<void()> remoteWake(std::shared_ptr<SessionShared> shared, boost::asio::any_io_executor executor,
                                 std::function<void()> wake);

// Serves one accepted connection from `remoteAddress` (empty when unknown)
// until it closes; registers it in `shared` for the time it lives. `tls` is
// null for plain HTTP. `ended`, when set, runs once the connection is over.
void startSession(LoopSocket socket, std::string remoteAddress, std::shared_ptr<const Router> router,
                  std::shared_ptr<boost::asio::ssl::context> tls, std::shared_ptr<SessionShared> shared,
                  std::function<void()> ended = {});

}  // namespace dovel::kernel
