#pragma once
// What the fan-out benchmarks share: the clock, loopback connections, the
// administration connection and the hub's part of their command lines.
#include <openssl/ssl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dovel::bench {

using Clock = std::chrono::steady_clock;

std::int64_t nowNs();

// Raises this process's open-file limit to its hard limit: ten thousand
// connections need more than the usual 1,024. Returns the limit now in force.
long raiseDescriptorLimit();

// The resident size of process `pid` in KiB (VmRSS); 0 when unknown.
long residentKiB(int pid);

// The processor time process `pid` (0: this one) has used, user and system,
// in seconds; 0 when unknown.
double cpuSeconds(int pid);

// Raises the limit as above and checks that `connections` fit beside the
// program's own descriptors; says so on standard error when they do not.
bool roomForConnections(const char* program, int connections, const char* what);

// Calls open(i) for every i below `count` from eight threads at once: ten
// thousand TLS handshakes one by one take a while. False once one fails;
// the threads then stop.
bool openFromThreads(std::size_t count, const std::function<bool(std::size_t)>& open);

// The connections split into `parts` interleaved slices, one per receiving thread.
template <class Connection>
std::vector<std::vector<Connection*>> slices(std::vector<Connection>& connections, unsigned parts) {
  std::vector<std::vector<Connection*>> result(std::min<std::size_t>(parts, connections.size()));
  for (std::size_t i = 0; i < connections.size(); ++i) result[i % result.size()].push_back(&connections[i]);
  return result;
}

// A TCP connection to 127.0.0.1 with Nagle off; -1 if it was refused.
int connectLoopback(int port);

// A TLS client context that takes any certificate: loopback only, the hub's
// own tests pin its certificate.
SSL_CTX* loopbackClientContext();

// Appends to `into` what one readiness event of a non-blocking connection
// brought; false once the connection has ended. With the context's read-ahead
// a record costs one read(), and nothing more is read once OpenSSL holds no
// buffered bytes: the readiness set reports the connection again when it has
// more. The receivers would otherwise spend three reads on each message.
bool readAvailable(SSL* ssl, std::string& into);

// Where the hub listens, and the administration token.
struct HubEndpoints {
  int devicePort = 0;
  int adminPort = 0;
  std::string writeToken;
};

// Takes --device-port, --admin-port and --write-token; false for any other key.
bool takeHubOption(const std::string& key, const std::string& value, HubEndpoints& hub);

// Hands each "--key value" pair to `take`; false once `take` refuses a key.
bool parseOptions(int argc, char** argv, const std::function<bool(const std::string&, const std::string&)>& take);

std::vector<std::string> splitList(const std::string& value);

// The connections a receiving thread watches. Backed by epoll, so that a
// wake costs what is ready rather than a scan of every connection: with
// thousands of connections per thread, poll() itself set the latency.
class ReadinessSet {
 public:
  explicit ReadinessSet(const std::vector<int>& fds);
  ~ReadinessSet();
  ReadinessSet(const ReadinessSet&) = delete;
  ReadinessSet& operator=(const ReadinessSet&) = delete;

  // Waits up to `timeoutMs`; the positions (in the constructor's list) of the
  // connections that have something to read or have ended.
  const std::vector<std::size_t>& wait(int timeoutMs);
  // Stops watching the connection at `position`.
  void drop(std::size_t position);

 private:
  int epoll_;
  std::vector<int> fds_;
  std::vector<std::size_t> ready_;
};

// One plain HTTP/1.1 connection to the administration listener, kept alive.
class AdminConnection {
 public:
  explicit AdminConnection(const HubEndpoints& hub);
  ~AdminConnection();
  AdminConnection(const AdminConnection&) = delete;
  AdminConnection& operator=(const AdminConnection&) = delete;

  // Posts a JSON body and reads the whole answer; true when it is 200.
  bool post(std::string_view path, std::string_view body);

 private:
  std::string writeToken_;
  int fd_;
};

}  // namespace dovel::bench
