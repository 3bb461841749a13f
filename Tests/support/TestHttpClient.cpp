/*
 * A small blocking HTTP/1.1 client for tests over a loopback socket, optionally through OpenSSL.
 * fetch builds a request with requestText, opens a TestConnection, sends it and reads one
 * response. Every read goes through readSome, which serves pending_ first, so readResponse,
 * readUntil and readBytes can be mixed on one connection without losing bytes.
 */
#include "support/TestHttpClient.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>

#include <boost/beast/core/string.hpp>

namespace dovel::test {

// Names match case-insensitively and the first match wins.
std::optional<std::string> TestResponse::header(std::string_view name) const {
  for (const auto& h : headers) {
    if (boost::beast::iequals(h.name, name)) return h.value;
  }
  return std::nullopt;
}

// Returns null when connect or the TLS handshake fails; the destructor of the half-built
// connection then frees the socket and SSL objects.
std::unique_ptr<TestConnection> TestConnection::open(std::uint16_t port, bool tls) {
  std::unique_ptr<TestConnection> connection(new TestConnection);
  connection->fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(connection->fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return nullptr;
  if (tls) {
    auto* context = SSL_CTX_new(TLS_client_method());
    connection->context_ = context;
    // Verification is off, so any server certificate is accepted; peerCertificates lets a test
    // inspect it.
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
    auto* ssl = SSL_new(context);
    connection->ssl_ = ssl;
    SSL_set_fd(ssl, connection->fd_);
    if (SSL_connect(ssl) != 1) return nullptr;
  }
  return connection;
}

TestConnection::~TestConnection() {
  if (ssl_) SSL_free(static_cast<SSL*>(ssl_));
  if (context_) SSL_CTX_free(static_cast<SSL_CTX*>(context_));
  if (fd_ >= 0) ::close(fd_);
}

bool TestConnection::send(std::string_view bytes) {
  // Loops because a write may take fewer bytes than asked; MSG_NOSIGNAL turns a closed peer into
  // an error rather than SIGPIPE.
  while (!bytes.empty()) {
    long n = ssl_ ? SSL_write(static_cast<SSL*>(ssl_), bytes.data(), static_cast<int>(bytes.size()))
                  : ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

long TestConnection::readSome(char* into, std::size_t size) {
  // Leftover bytes are handed out before touching the socket, so no later read skips data already
  // pulled in.
  if (!pending_.empty()) {
    std::size_t n = std::min(size, pending_.size());
    std::memcpy(into, pending_.data(), n);
    pending_.erase(0, n);
    return static_cast<long>(n);
  }
  return ssl_ ? SSL_read(static_cast<SSL*>(ssl_), into, static_cast<int>(size)) : ::recv(fd_, into, size, 0);
}

std::optional<TestResponse> TestConnection::readResponse() {
  std::string data;
  char chunk[16384];
  std::size_t headEnd;
  // Reads until the blank line ending the head; bytes past it stay in rest and may already hold
  // part or all of the body.
  while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
    long n = readSome(chunk, sizeof chunk);
    if (n <= 0) return std::nullopt;
    data.append(chunk, static_cast<std::size_t>(n));
  }
  TestResponse response;
  std::string head = data.substr(0, headEnd);
  std::string rest = data.substr(headEnd + 4);
  auto lineEnd = head.find("\r\n");
  std::string statusLine = head.substr(0, lineEnd);
  // "HTTP/1.1 200 OK"
  auto firstSpace = statusLine.find(' ');
  auto secondSpace = statusLine.find(' ', firstSpace + 1);
  // For "HTTP/1.1 404 Not Found" the spaces sit at 8 and 12, giving status 404 and reason "Not
  // Found"; with no second space the reason is empty.
  response.status = std::stoi(statusLine.substr(firstSpace + 1, secondSpace - firstSpace - 1));
  response.reason = secondSpace == std::string::npos ? "" : statusLine.substr(secondSpace + 1);
  std::size_t at = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
  while (at < head.size()) {
    auto end = head.find("\r\n", at);
    if (end == std::string::npos) end = head.size();
    std::string line = head.substr(at, end - at);
    auto colon = line.find(':');
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    response.headers.push_back({line.substr(0, colon), value});
    at = end + 2;
  }
  // Only Content-Length frames the body: without it the body is empty and every byte after the
  // head stays in pending_ for the next read.
  std::size_t length = 0;
  if (auto text = response.header("Content-Length")) length = std::stoul(*text);
  while (rest.size() < length) {
    long n = readSome(chunk, sizeof chunk);
    if (n <= 0) return std::nullopt;
    rest.append(chunk, static_cast<std::size_t>(n));
  }
  response.body = rest.substr(0, length);
  pending_ = rest.substr(length);
  return response;
}

std::optional<std::string> TestConnection::readUntil(std::string_view marker) {
  std::string data;
  char chunk[4096];
  while (true) {
    if (auto at = data.find(marker); at != std::string::npos) {
      // When pending_ held more than one chunk, its rest came after these bytes, so the surplus
      // goes in front to keep byte order.
      pending_ = data.substr(at + marker.size()) + pending_;
      return data.substr(0, at + marker.size());
    }
    long n = readSome(chunk, sizeof chunk);
    if (n <= 0) return std::nullopt;
    data.append(chunk, static_cast<std::size_t>(n));
  }
}

std::optional<std::string> TestConnection::readBytes(std::size_t count) {
  // Exactly count bytes, or none if the stream ends or fails first.
  std::string data(count, '\0');
  std::size_t filled = 0;
  while (filled < count) {
    long n = readSome(data.data() + filled, count - filled);
    if (n <= 0) return std::nullopt;
    filled += static_cast<std::size_t>(n);
  }
  return data;
}

void TestConnection::setReadTimeout(std::chrono::seconds timeout) {
  // A read that times out returns a non-positive count, which the read methods turn into none.
  timeval limit{static_cast<time_t>(timeout.count()), 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

void TestConnection::drop() {
  ::close(fd_);
  // ssl_ and context_ stay for the destructor; fd_ = -1 keeps it from closing the descriptor
  // again.
  fd_ = -1;
}

// Half-closes: the server sees end of input while replies can still be read.
void TestConnection::closeSending() { ::shutdown(fd_, SHUT_WR); }

void TestConnection::reset() {
  // Linger on with zero time makes close send a reset instead of a normal shutdown.
  const linger now{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &now, sizeof now);
  drop();
}

bool TestConnection::closedByPeer() {
  // Consumes a byte if one arrives; true on end of stream, error or timeout.
  char byte;
  return readSome(&byte, 1) <= 0;
}

std::vector<std::string> TestConnection::peerCertificates() const {
  std::vector<std::string> pems;
  if (!ssl_) return pems;
  STACK_OF(X509)* chain = SSL_get_peer_cert_chain(static_cast<SSL*>(ssl_));
  for (int i = 0; chain && i < sk_X509_num(chain); ++i) {
    // Each certificate goes to PEM in a memory BIO and is copied out before the BIO is freed.
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, sk_X509_value(chain, i));
    char* data = nullptr;
    long size = BIO_get_mem_data(bio, &data);
    pems.emplace_back(data, static_cast<std::size_t>(size));
    BIO_free(bio);
  }
  return pems;
}

std::string requestText(std::string_view method, std::string_view target, const std::vector<HttpHeader>& headers,
                        std::optional<std::string> body) {
  std::string text = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (const auto& h : headers) text += h.name + ": " + h.value + "\r\n";
  // Content-Length is added only with a body, after the caller's headers.
  if (body) text += "Content-Length: " + std::to_string(body->size()) + "\r\n";
  text += "\r\n";
  if (body) text += *body;
  return text;
}

std::optional<TestResponse> fetch(std::uint16_t port, std::string_view method, std::string_view target,
                                  const std::vector<HttpHeader>& headers, std::optional<std::string> body, bool tls) {
  auto connection = TestConnection::open(port, tls);
  // A failed connect, handshake or send gives none, as does a response that ends early.
  if (!connection || !connection->send(requestText(method, target, headers, std::move(body)))) {
    return std::nullopt;
  }
  return connection->readResponse();
}

}  // namespace dovel::test
