/*
 * Implements the helpers the fan-out benchmarks share: a nanosecond steady clock, a resident-size
 * and CPU-time reader over /proc, loopback TCP and unverified TLS client setup, and command-line
 * pair parsing, where parseOptions hands each pair to a taker such as takeHubOption. ReadinessSet
 * registers each descriptor with epoll under its position in the constructor's list, so wait
 * returns positions the caller indexes back into its own connections, and drop takes the same
 * position. AdminConnection sends each POST on one kept-alive socket and reads until the head plus
 * Content-Length bytes have arrived.
 */
#include "BenchConnection.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace dovel::bench {

std::int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

long raiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
  // The setrlimit result goes unchecked; re-reading the limit returns what actually holds either
  // way.
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
  ::getrlimit(RLIMIT_NOFILE, &limit);
  return static_cast<long>(limit.rlim_cur);
}

long residentKiB(int pid) {
  if (pid <= 0) return 0;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // "VmRSS:" is six characters and strtol skips the spaces after it, so "VmRSS:   12345 kB"
    // gives 12345.
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

double cpuSeconds(int pid) {
  std::ifstream stat(pid > 0 ? "/proc/" + std::to_string(pid) + "/stat" : std::string("/proc/self/stat"));
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The fields after the command's closing parenthesis: utime and stime are the 12th and 13th.
  const auto end = text.rfind(')');
  if (end == std::string::npos) return 0;
  // Skipping the parenthesis and its following space makes the state field index 1.
  std::istringstream fields(text.substr(end + 2));
  std::string field;
  double ticks = 0;
  for (int index = 1; index <= 13 && fields >> field; ++index) {
    if (index >= 12) ticks += std::strtod(field.c_str(), nullptr);
  }
  // Ticks become seconds, e.g. 250 ticks at 100 per second give 2.5.
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

int connectLoopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

SSL_CTX* loopbackClientContext() {
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
  SSL_CTX_set_read_ahead(context, 1);
  return context;
}

bool readAvailable(SSL* ssl, std::string& into) {
  char buffer[16384];
  do {
    const int n = SSL_read(ssl, buffer, sizeof buffer);
    // WANT_READ means the non-blocking socket is merely empty for now, so the connection stays
    // open; any other error or a close returns false.
    if (n <= 0) return SSL_get_error(ssl, n) == SSL_ERROR_WANT_READ;
    into.append(buffer, static_cast<std::size_t>(n));
  } while (SSL_has_pending(ssl));
  return true;
}

bool takeHubOption(const std::string& key, const std::string& value, HubEndpoints& hub) {
  if (key == "--device-port")
    hub.devicePort = std::stoi(value);
  else if (key == "--admin-port")
    hub.adminPort = std::stoi(value);
  else if (key == "--write-token")
    hub.writeToken = value;
  else
    return false;
  return true;
}

bool parseOptions(int argc, char** argv, const std::function<bool(const std::string&, const std::string&)>& take) {
  // A trailing key without a value is ignored: with argc 4, the pair at 1 and 2 is taken and
  // argv[3] is skipped.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!take(argv[i], argv[i + 1])) return false;
  }
  return true;
}

std::vector<std::string> splitList(const std::string& value) {
  std::vector<std::string> items;
  std::stringstream list(value);
  for (std::string item; std::getline(list, item, ',');) items.push_back(item);
  return items;
}

bool roomForConnections(const char* program, int connections, const char* what) {
  const long descriptors = raiseDescriptorLimit();
  // Sixty-four descriptors are left for the program's own; an unknown limit passes. A limit of
  // 10000 refuses 9950 connections.
  if (descriptors < 0 || descriptors >= connections + 64) return true;
  std::fprintf(stderr, "%s: %d %s need more open files than the limit of %ld\n", program, connections, what,
               descriptors);
  return false;
}

bool openFromThreads(std::size_t count, const std::function<bool(std::size_t)>& open) {
  std::atomic<bool> failed{false};
  const auto openers = std::min<std::size_t>(8, count);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < openers; ++t) {
    threads.emplace_back([&, t] {
      // Thread t opens t, t+openers, and so on; with 20 connections, thread 0 opens 0, 8 and 16.
      // Others stop at their next check after a failure.
      for (std::size_t i = t; i < count && !failed; i += openers) {
        if (!open(i)) failed = true;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  return !failed;
}

ReadinessSet::ReadinessSet(const std::vector<int>& fds) : epoll_(::epoll_create1(EPOLL_CLOEXEC)), fds_(fds) {
  for (std::size_t position = 0; position < fds_.size(); ++position) {
    epoll_event event{};
    event.events = EPOLLIN;
    // The position, not the descriptor, comes back from wait.
    event.data.u64 = position;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fds_[position], &event);
  }
}

ReadinessSet::~ReadinessSet() { ::close(epoll_); }

const std::vector<std::size_t>& ReadinessSet::wait(int timeoutMs) {
  // At most 256 events per wait; readiness is level-triggered, so the rest show up on the next
  // wait.
  std::array<epoll_event, 256> events;
  // The returned reference stays valid only until the next wait.
  ready_.clear();
  const int count = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), timeoutMs);
  for (int i = 0; i < count; ++i)
    ready_.push_back(static_cast<std::size_t>(events[static_cast<std::size_t>(i)].data.u64));
  return ready_;
}

// The descriptor is not closed here.
void ReadinessSet::drop(std::size_t position) { ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fds_[position], nullptr); }

AdminConnection::AdminConnection(const HubEndpoints& hub)
    : writeToken_(hub.writeToken), fd_(connectLoopback(hub.adminPort)) {}

AdminConnection::~AdminConnection() { ::close(fd_); }

bool AdminConnection::post(std::string_view path, std::string_view body) {
  std::string request =
      "POST " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + writeToken_ +
      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  request += body;
  // A partial send counts as failure.
  if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    return false;
  }
  // One answer: the head, then Content-Length bytes.
  std::string answer;
  char buffer[4096];
  for (;;) {
    auto headEnd = answer.find("\r\n\r\n");
    if (headEnd != std::string::npos) {
      std::size_t length = 0;
      auto at = answer.find("Content-Length:");
      if (at == std::string::npos) at = answer.find("content-length:");
      // 15 is the length of "Content-Length:"; without that header the body is taken as empty.
      if (at != std::string::npos) length = std::strtoull(answer.c_str() + at + 15, nullptr, 10);
      // A head ending at 100 with Content-Length 20 needs 124 bytes.
      if (answer.size() >= headEnd + 4 + length) break;
    }
    auto n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  // Only the status-line prefix is compared, so any reason phrase passes but 201 does not.
  return answer.compare(0, 12, "HTTP/1.1 200") == 0;
}

}  // namespace dovel::bench
