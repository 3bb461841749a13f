#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DovelKit/Net/HttpHeader.hpp"

namespace dovel::test {

struct TestResponse {
  int status = 0;
  std::string reason;
  std::vector<HttpHeader> headers;
  std::string body;

  [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
};

// A blocking HTTP/1.1 client over one connection to 127.0.0.1, plain or TLS,
// that writes exactly the bytes it is given. Test-only: no redirects, no
// chunked answers.
class TestConnection {
 public:
  // Nothing when the connection or the TLS handshake fails.
  static std::unique_ptr<TestConnection> open(std::uint16_t port, bool tls = false);
  ~TestConnection();

  bool send(std::string_view bytes);
  // Reads one answer; nothing when the connection ends first.
  std::optional<TestResponse> readResponse();
  // Raw bytes up to and including the first `marker`, for streamed answers
  // (chunk framing included); nothing when the connection ends first.
  std::optional<std::string> readUntil(std::string_view marker);
  // Exactly `count` bytes; nothing when the connection ends first.
  std::optional<std::string> readBytes(std::size_t count);
  // True when the server closed the connection (reads end of stream).
  bool closedByPeer();
  // Later reads give up (as if the connection ended) after this long.
  void setReadTimeout(std::chrono::seconds timeout);
  // Ends the TCP connection at once, without any TLS or other goodbye.
  void drop();
  // Closes the sending side only (a TCP FIN, no TLS goodbye); answers can
  // still be read.
  void closeSending();
  // Ends the TCP connection with a reset.
  void reset();
  // The peer certificate chain as PEM, leaf first (TLS only).
  std::vector<std::string> peerCertificates() const;

 private:
  TestConnection() = default;
  long readSome(char* into, std::size_t size);

  int fd_ = -1;
  void* ssl_ = nullptr;      // SSL*
  void* context_ = nullptr;  // SSL_CTX*
  std::string pending_;
};

// The bytes of one request; Content-Length is added when a body is given.
std::string requestText(std::string_view method, std::string_view target, const std::vector<HttpHeader>& headers = {},
                        std::optional<std::string> body = {});

// One request on a fresh connection.
std::optional<TestResponse> fetch(std::uint16_t port, std::string_view method, std::string_view target,
                                  const std::vector<HttpHeader>& headers = {}, std::optional<std::string> body = {},
                                  bool tls = false);

}  // namespace dovel::test
