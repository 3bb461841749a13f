#pragma once

// What the kernel's server is told: its listeners, time-outs and threads,
// and the errors it reports. Plain records, so that the hub's settings can
// carry them without the network part.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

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
  std::chrono::milliseconds request{30'000};      // TLS handshake, one request's head and body
  std::chrono::milliseconds tlsHandshake{5'000};  // a TLS handshake once it holds a place, within `request`
  // While every place is taken and others wait, a handshake also ends once
  // its peer has made no step of it this long since the server's last
  // flight (bytes that end no message are none): a slow device answers
  // within 2 s.
  std::chrono::milliseconds tlsBusyHold{2'500};
  std::chrono::milliseconds tlsHello{3'000};         // a ClientHello from its first byte, within `request`
  std::chrono::milliseconds idle{60'000};            // a kept-alive connection between requests
  std::chrono::milliseconds write{30'000};           // writing one answer
  std::chrono::milliseconds linger{2'000};           // draining an unread body before closing
  std::chrono::milliseconds shutdownGrace{5'000};    // open requests may finish after stop()
  std::chrono::milliseconds webSocketPing{30'000};   // a ping after this long without traffic
  std::chrono::milliseconds webSocketClose{15'000};  // opening and closing handshakes
  // A peer's answer to our close once the server stops: a device that has
  // left the network never answers, and the program's quit waits on it.
  std::chrono::milliseconds webSocketCloseOnStop{300};
  std::chrono::milliseconds acceptRetry{100};  // after a failed accept (out of file descriptors)
};

// One I/O thread per core, so that streams and channels spread over all of
// them; at least 2, at most 32, and 4 when the machine does not say.
inline std::size_t defaultIoThreads() {
  const std::size_t cores = std::thread::hardware_concurrency();
  return cores == 0 ? 4 : std::clamp<std::size_t>(cores, 2, 32);
}

// When the heap that a burst of connections freed goes back to the system.
// The I/O loops keep freed heap for reuse; once a burst is over, a thread of
// its own gives it back, so that no loop does the return's work and no peer
// can choose when it happens. Tests shorten the times.
struct MemoryReturnSettings {
  // Connections that must have ended since the last return: fewer free
  // nothing worth giving back.
  std::size_t burstConnections = 64;
  // No connection ended for this long, or the open ones stayed well below
  // their peak for this long: the burst is over.
  std::chrono::milliseconds quiet{3'000};
  std::chrono::milliseconds spacing{60'000};  // at least this long between two returns
};

struct ServerOptions {
  std::size_t threads = defaultIoThreads();  // I/O threads, one event loop each
  ServerTimeouts timeouts;
  // Places among TLS handshakes in progress, each holding OpenSSL's state
  // (one for a small ClientHello, more for a big one), and those of one
  // remote address among them; more wait in turn (within the request
  // time-out) once their whole ClientHello is here. 0 is taken as 1.
  std::size_t tlsHandshakesAtOnce = 1024;
  std::size_t tlsHandshakesPerAddress = 32;
  // The whole sizes the ClientHellos not yet read announced, the bytes here
  // and those still to come, all connections together (a hello's bytes
  // wait in the system's TCP memory, while it comes and while it waits for
  // a place): beyond them, hellos are cut fairly by address (HelloBudget),
  // the claiming address's own first.
  std::size_t tlsHelloBytes = 16 * 1024 * 1024;
  bool stopOnSignals = true;  // SIGTERM and SIGINT stop the server gracefully
  MemoryReturnSettings memoryReturn;
};

enum class ServerErrorKind { tls, bind };

struct ServerError {
  ServerErrorKind kind;
  std::string message;
  std::uint16_t port = 0;  // bind: the port that could not be bound
  std::error_code cause;   // bind: what the system said, when it said anything
};

}  // namespace dovel
