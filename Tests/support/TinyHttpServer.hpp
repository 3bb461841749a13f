/*
 * Runs a blocking loopback HTTP server on a thread of its own. The constructor binds a listener to
 * a port the kernel picks and starts serve. serve accepts connections one after another, parses
 * each with readRequest, records the request, asks the handler for a TinyResponse, and writes it
 * out through encode and writeAll before closing the connection. requests() hands tests a copy of
 * what has been recorded, under the mutex the serving thread also uses. The destructor shuts the
 * listener down, which makes accept fail and ends the loop.
 */
#pragma once

// A small HTTP/1.1 server for tests: one connection at a time on a loopback
// port the OS picks, one request per connection, answered by a handler.
// Plain sockets on purpose, so tests see bytes exactly as a client sent them.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace dovel::test {

// One parsed request. Header names keep the case the client sent, and duplicate headers stay in
// their order.
struct TinyRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first header of that name, compared without regard to case.
  [[nodiscard]] std::optional<std::string> header(std::string_view name) const {
    // Names of different lengths never match, since std::equal compares both ranges in full.
    for (const auto& [key, value] : headers) {
      if (std::equal(key.begin(), key.end(), name.begin(), name.end(),
                     [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
        return value;
      }
    }
    return std::nullopt;
  }
};

// What a handler returns; the defaults give a 200 JSON answer with an empty body.
struct TinyResponse {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  std::string headers;             // further header lines, each ending in CRLF
  std::optional<std::string> raw;  // sent instead of an HTTP answer when set
};

class TinyHttpServer {
 public:
  using Handler = std::function<TinyResponse(const TinyRequest&)>;

  // The address stays zeroed apart from its family and host, so its port 0 lets the kernel pick
  // one, which getsockname reads back afterwards.
  explicit TinyHttpServer(Handler handler) : handler_(std::move(handler)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 16);
    socklen_t size = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    // The thread starts only after port_ is set, so port() is ready as soon as the constructor
    // returns.
    thread_ = std::thread([this] { serve(); });
  }

  ~TinyHttpServer() {
    // Shutting the listener down makes the blocked accept return an error, which ends serve so
    // that the join can finish.
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
  }

  [[nodiscard]] int port() const { return port_; }
  [[nodiscard]] std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

  [[nodiscard]] std::vector<TinyRequest> requests() const {
    // Returns a copy, so a test can inspect it while the server keeps recording.
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    while (!stopping_) {
      // Connections are handled one at a time; a second client waits in the listen backlog until
      // the first is closed.
      int connection = ::accept(listener_, nullptr, nullptr);
      if (connection < 0) return;
      // A connection that ends before a whole request arrives is closed unanswered and is not
      // recorded.
      if (auto request = readRequest(connection)) {
        TinyResponse response;
        {
          // The handler runs under the same mutex, so it must not call requests(). Each request is
          // recorded before its answer is written.
          std::lock_guard lock(mutex_);
          requests_.push_back(*request);
          response = handler_(*request);
        }
        writeAll(connection, response.raw ? *response.raw : encode(response));
      }
      ::close(connection);
    }
  }

  static std::optional<TinyRequest> readRequest(int connection) {
    std::string data;
    char buffer[4096];
    std::size_t headEnd = std::string::npos;
    // Reads until the blank line after the head; any bytes read past it are the start of the body.
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
      auto got = ::recv(connection, buffer, sizeof buffer, 0);
      if (got <= 0) return std::nullopt;
      data.append(buffer, static_cast<std::size_t>(got));
    }
    TinyRequest request;
    std::string head = data.substr(0, headEnd);
    auto lineEnd = head.find("\r\n");
    std::string requestLine = head.substr(0, lineEnd);
    // For "GET /a HTTP/1.1" the blanks sit at 3 and 6, so the method is "GET" and the target is
    // the 2 characters from position 4, "/a".
    auto firstBlank = requestLine.find(' ');
    auto secondBlank = requestLine.find(' ', firstBlank + 1);
    request.method = requestLine.substr(0, firstBlank);
    request.target = requestLine.substr(firstBlank + 1, secondBlank - firstBlank - 1);
    // A head with only the request line yields no headers.
    std::size_t position = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (position < head.size()) {
      auto end = head.find("\r\n", position);
      if (end == std::string::npos) end = head.size();
      std::string line = head.substr(position, end - position);
      auto colon = line.find(':');
      std::string value = line.substr(colon + 1);
      // Only leading spaces are trimmed from a header value.
      value.erase(0, value.find_first_not_of(' '));
      request.headers.emplace_back(line.substr(0, colon), value);
      position = end + 2;
    }
    std::size_t length = 0;
    if (auto text = request.header("Content-Length")) length = std::stoul(*text);
    request.body = data.substr(headEnd + 4);
    // Reads until at least Content-Length body bytes are in; without that header, the body is
    // whatever arrived along with the head.
    while (request.body.size() < length) {
      auto got = ::recv(connection, buffer, sizeof buffer, 0);
      if (got <= 0) return std::nullopt;
      request.body.append(buffer, static_cast<std::size_t>(got));
    }
    return request;
  }

  static std::string encode(const TinyResponse& response) {
    // Every answer has the same reason phrase whatever its status. The extra header lines go
    // before Connection: close, which matches closing the connection after one answer.
    std::string text = "HTTP/1.1 " + std::to_string(response.status) + " Status\r\n";
    text += "Content-Type: " + response.contentType + "\r\n";
    text += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    text += response.headers;
    text += "Connection: close\r\n\r\n";
    return text + response.body;
  }

  static void writeAll(int connection, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
      // MSG_NOSIGNAL turns a closed peer into an error return rather than a SIGPIPE; the write
      // then stops without reporting anything.
      auto wrote = ::send(connection, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (wrote <= 0) return;
      sent += static_cast<std::size_t>(wrote);
    }
  }

  Handler handler_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  // Mutable so that the const requests() can lock it.
  mutable std::mutex mutex_;
  std::vector<TinyRequest> requests_;
};

}  // namespace dovel::test
