#include "DovelServer/Actions/OutboundRequest.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/url/parse.hpp>

#include <cctype>
#include <cerrno>
#include <memory>
#include <optional>

namespace dovel {
namespace {

using Clock = std::chrono::steady_clock;

struct Target {
  bool tls = false;
  std::string host;      // as resolved: no brackets around IPv6
  std::string hostHeader;
  std::string port;
  std::string path;      // origin form: path and query, never empty
};

bool isSafeHostCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' || c == ':';
}

std::optional<Target> parseTarget(std::string_view text) {
  auto parsed = boost::urls::parse_uri(text);
  if (!parsed) return std::nullopt;
  const auto& url = *parsed;
  Target target;
  if (url.scheme() == "https") {
    target.tls = true;
  } else if (url.scheme() != "http") {
    return std::nullopt;
  }
  target.host = url.host_address();
  // A host that decodes to anything but a name or address could smuggle
  // text into the request head.
  if (target.host.empty()) return std::nullopt;
  for (char c : target.host) {
    if (!isSafeHostCharacter(c)) return std::nullopt;
  }
  target.port = url.has_port() ? std::string(url.port()) : (target.tls ? "443" : "80");
  if (target.port.empty()) target.port = target.tls ? "443" : "80";
  target.hostHeader = std::string(url.encoded_host_and_port());
  target.path = std::string(url.encoded_path());
  if (target.path.empty()) target.path = "/";
  if (url.has_query()) target.path += "?" + std::string(url.encoded_query());
  return target;
}

int remainingMilliseconds(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

bool waitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd entry{fd, events, 0};
    const int ready = poll(&entry, 1, remainingMilliseconds(deadline));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

// A connected non-blocking socket, or -1.
int connectTo(const Target& target, Clock::time_point deadline) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* results = nullptr;
  if (getaddrinfo(target.host.c_str(), target.port.c_str(), &hints, &results) != 0) return -1;
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owned(results, &freeaddrinfo);
  for (auto* address = results; address; address = address->ai_next) {
    const int fd = socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                          address->ai_protocol);
    if (fd < 0) continue;
    if (connect(fd, address->ai_addr, address->ai_addrlen) == 0) return fd;
    if (errno == EINPROGRESS && waitFor(fd, POLLOUT, deadline)) {
      int error = 0;
      socklen_t length = sizeof(error);
      if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) return fd;
    }
    close(fd);
  }
  return -1;
}

// Byte transport over a plain or TLS socket, both non-blocking with a deadline.
class Connection {
 public:
  Connection(int fd, Clock::time_point deadline) : fd_(fd), deadline_(deadline) {}
  ~Connection() {
    if (ssl_) SSL_free(ssl_);
    if (context_) SSL_CTX_free(context_);
    close(fd_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool startTLS(const std::string& host) {
    context_ = SSL_CTX_new(TLS_client_method());
    if (!context_) return false;
    SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION);
    SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, nullptr);
    if (SSL_CTX_set_default_verify_paths(context_) != 1) return false;
    ssl_ = SSL_new(context_);
    if (!ssl_ || SSL_set_fd(ssl_, fd_) != 1) return false;
    // Names get SNI; both names and addresses are checked against the certificate.
    const bool isAddress = host.find(':') != std::string::npos ||
                           host.find_first_not_of("0123456789.") == std::string::npos;
    if (!isAddress) SSL_set_tlsext_host_name(ssl_, host.c_str());
    if (SSL_set1_host(ssl_, host.c_str()) != 1) return false;
    for (;;) {
      const int result = SSL_connect(ssl_);
      if (result == 1) break;
      if (!waitForTLS(result)) return false;
    }
    return SSL_get_verify_result(ssl_) == X509_V_OK;
  }

  bool writeAll(std::string_view data) {
    while (!data.empty()) {
      long written = 0;
      if (ssl_) {
        const int result = SSL_write(ssl_, data.data(), static_cast<int>(data.size()));
        if (result <= 0) {
          if (!waitForTLS(result)) return false;
          continue;
        }
        written = result;
      } else {
        written = send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
        if (written < 0) {
          if ((errno == EAGAIN || errno == EINTR) && waitFor(fd_, POLLOUT, deadline_)) continue;
          return false;
        }
      }
      data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
  }

  // Some bytes, or 0 at the end of the stream or on any failure.
  std::size_t readSome(char* buffer, std::size_t size) {
    for (;;) {
      if (ssl_) {
        const int result = SSL_read(ssl_, buffer, static_cast<int>(size));
        if (result > 0) return static_cast<std::size_t>(result);
        if (!waitForTLS(result)) return 0;
      } else {
        const auto result = recv(fd_, buffer, size, 0);
        if (result > 0) return static_cast<std::size_t>(result);
        if (result == 0) return 0;
        if (!((errno == EAGAIN || errno == EINTR) && waitFor(fd_, POLLIN, deadline_))) return 0;
      }
    }
  }

 private:
  bool waitForTLS(int result) {
    switch (SSL_get_error(ssl_, result)) {
      case SSL_ERROR_WANT_READ: return waitFor(fd_, POLLIN, deadline_);
      case SSL_ERROR_WANT_WRITE: return waitFor(fd_, POLLOUT, deadline_);
      default: ERR_clear_error(); return false;
    }
  }

  int fd_;
  Clock::time_point deadline_;
  SSL_CTX* context_ = nullptr;
  SSL* ssl_ = nullptr;
};

// "HTTP/1.1 200 ..." up to its status code is an answer.
bool isStatusLine(std::string_view head) {
  if (head.size() < 12 || head.substr(0, 5) != "HTTP/") return false;
  const auto space = head.find(' ');
  if (space == std::string_view::npos || head.size() < space + 4) return false;
  for (std::size_t i = space + 1; i < space + 4; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(head[i]))) return false;
  }
  return true;
}

}  // namespace

bool isHTTPToken(std::string_view method) {
  if (method.empty()) return false;
  for (char c : method) {
    const bool ok = std::isalnum(static_cast<unsigned char>(c)) ||
                    std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

OutboundOutcome sendOutboundRequest(std::string_view method, std::string_view url,
                                    std::chrono::milliseconds timeout) {
  if (!isHTTPToken(method)) return OutboundOutcome::failed;
  auto target = parseTarget(url);
  if (!target) return OutboundOutcome::failed;
  const auto deadline = Clock::now() + timeout;

  const int fd = connectTo(*target, deadline);
  if (fd < 0) return OutboundOutcome::failed;
  Connection connection(fd, deadline);
  if (target->tls && !connection.startTLS(target->host)) return OutboundOutcome::failed;

  std::string verb(method);
  for (auto& c : verb) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string request = verb + " " + target->path + " HTTP/1.1\r\nHost: " + target->hostHeader +
                              "\r\nUser-Agent: Dovel\r\nAccept: */*\r\nContent-Length: 0\r\n"
                              "Connection: close\r\n\r\n";
  if (!connection.writeAll(request)) return OutboundOutcome::failed;

  std::string head;
  char buffer[1024];
  while (head.size() < 16 * 1024) {
    const auto count = connection.readSome(buffer, sizeof buffer);
    if (count == 0) break;
    head.append(buffer, count);
    if (isStatusLine(head)) return OutboundOutcome::answered;
  }
  return isStatusLine(head) ? OutboundOutcome::answered : OutboundOutcome::failed;
}

}  // namespace dovel
