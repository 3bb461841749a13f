/*
 * Checks HttpTransport's send and stream calls against a TinyHttpServer and against
 * SilentListener, a raw loopback socket that never answers. The covered behaviour is: streaming a
 * body to a ResponseSink in pieces, a sink stopping the transfer, the body byte cap and its
 * truncated flag, resolving by address and by name, refusing URLs and ports out of range, idle and
 * total timeouts, and a stop token that resets the connection.
 */
#include "DovelKit/Net/HttpTransport.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>

#include "support/TinyHttpServer.hpp"

namespace dovel {
namespace {

using test::TinyHttpServer;
using test::TinyRequest;
using test::TinyResponse;

// Returning false from head stops the transfer, which the transport reports as cancelled. chunk
// always continues, and counts how many pieces arrive.
class RecordingSink : public ResponseSink {
 public:
  bool head(int status, const std::vector<HttpHeader>&) override {
    this->status = status;
    return acceptHead;
  }
  bool chunk(std::string_view bytes) override {
    body.append(bytes);
    ++chunks;
    return true;
  }
  bool acceptHead = true;
  int status = 0;
  int chunks = 0;
  std::string body;
};

// A loopback listener that accepts only when the test does: the connection
// opens and nothing answers it on its own.
class SilentListener {
 public:
  // Binding to loopback with port 0 lets the kernel pick a free port, which getsockname reads
  // back. After listen, a client's connect completes and its request is queued without any accept,
  // so the client waits for an answer that never comes.
  SilentListener() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd_, 4) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      throw std::runtime_error("no loopback listener");
    port_ = ntohs(address.sin_port);
  }
  ~SilentListener() { ::close(fd_); }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }
  // Blocks until a client has connected, and returns the connected socket or -1.
  int accept() const { return ::accept(fd_, nullptr, nullptr); }

 private:
  int fd_;
  int port_ = 0;
};

TEST(HttpTransport, StreamsALargeBodyInPieces) {
  std::string large(300 * 1024, 'x');
  TinyHttpServer server([&](const TinyRequest&) { return TinyResponse{200, large}; });
  HttpTransport transport;
  RecordingSink sink;
  // The 300 KiB body must reach the sink over more than one chunk call.
  ASSERT_TRUE(transport.stream({"GET", server.baseURL() + "/big", {}, std::nullopt}, sink));
  EXPECT_EQ(sink.status, 200);
  EXPECT_EQ(sink.body, large);
  EXPECT_GT(sink.chunks, 1);
}

TEST(HttpTransport, SinkCanStopTheTransfer) {
  TinyHttpServer server([](const TinyRequest&) { return TinyResponse{200, "body"}; });
  HttpTransport transport;
  RecordingSink sink;
  sink.acceptHead = false;
  auto result = transport.stream({"GET", server.baseURL() + "/", {}, std::nullopt}, sink);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, TransportErrorKind::cancelled);
  // The sink refused at the head, so no body bytes reached it.
  EXPECT_EQ(sink.body, "");
}

// Past the cap nothing more is read: the body below claims 100 bytes, sends
// three and closes, which a whole read reports as a broken answer.
TEST(HttpTransport, KeepsAtMostTheBodyCapAndReadsNoFurther) {
  // "/short" is a whole three-byte answer. Any other path claims 100 bytes, sends three, and
  // closes.
  TinyHttpServer server([](const TinyRequest& request) {
    if (request.target == "/short") return TinyResponse{200, "abc"};
    return TinyResponse{.raw = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc"};
  });
  struct Case {
    std::optional<std::size_t> cap;
    std::string path;
    bool answered;
    std::string body;
    bool truncated;
  };
  // With no cap, the cut answer fails. A cap of three or fewer keeps that many bytes and marks the
  // answer truncated. On "/short", a cap of exactly 3 is not truncated, because nothing follows
  // the three bytes.
  const Case cases[] = {
      {std::nullopt, "/cut", false, "", false},
      {3, "/cut", true, "abc", true},
      {2, "/cut", true, "ab", true},
      {0, "/cut", true, "", true},
      {3, "/short", true, "abc", false},
      {10, "/short", true, "abc", false},
  };
  for (const auto& c : cases) {
    HttpTransport transport({.maxBodyBytes = c.cap});
    auto answer = transport.send({"GET", server.baseURL() + c.path, {}, std::nullopt});
    const auto label = c.path + " cap " + (c.cap ? std::to_string(*c.cap) : "none");
    ASSERT_EQ(bool(answer), c.answered) << label;
    if (!answer) continue;
    EXPECT_EQ(answer->status, 200) << label;
    EXPECT_EQ(answer->body, c.body) << label;
    EXPECT_EQ(answer->truncated, c.truncated) << label;
  }
}

// Literal addresses skip the resolver; names still go through it.
TEST(HttpTransport, ReachesTheServerByAddressAndByName) {
  TinyHttpServer server([](const TinyRequest&) { return TinyResponse{200, "here"}; });
  HttpTransport transport;
  // The substring starts at the last ':', so it keeps the colon, e.g. ":8444".
  const auto port = server.baseURL().substr(server.baseURL().rfind(':'));
  for (std::string host : {"127.0.0.1", "localhost"}) {
    auto answer = transport.send({"GET", "http://" + host + port + "/", {}, std::nullopt});
    ASSERT_TRUE(answer) << host << ": " << answer.error().description;
    EXPECT_EQ(answer->body, "here") << host;
  }
}

TEST(HttpTransport, RefusesURLsItCannotReach) {
  HttpTransport transport;
  for (std::string url : {"ftp://127.0.0.1/", "http:///path", "not a url"}) {
    auto result = transport.send({"GET", url, {}, std::nullopt});
    ASSERT_FALSE(result) << url;
    EXPECT_EQ(result.error().kind, TransportErrorKind::invalidURL) << url;
  }
}

TEST(HttpTransport, APortAbove65535ReachesNoOtherPort) {
  TinyHttpServer server([](const TinyRequest&) { return TinyResponse{200, "here"}; });
  HttpTransport transport;
  // Kept to 16 bits, each of these would be the server's own port.
  for (std::string host : {"127.0.0.1", "localhost"}) {
    // Adding 65536 keeps the low 16 bits equal to the server's port. The port must be refused as
    // invalid, and the server must see no request.
    auto url = "http://" + host + ":" + std::to_string(server.port() + 65536) + "/";
    auto result = transport.send({"GET", url, {}, std::nullopt});
    ASSERT_FALSE(result) << url;
    EXPECT_EQ(result.error().kind, TransportErrorKind::invalidURL) << url;
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST(HttpTransport, GivesUpAfterTheIdleOrTheTotalTimeout) {
  SilentListener listener;
  const auto url = listener.url("/");

  // The second entry sets a generous idle limit, so only the 50 ms total limit can end the wait.
  const TransportOptions limits[] = {
      {.idleTimeout = std::chrono::milliseconds(50)},
      {.idleTimeout = std::chrono::seconds(60), .totalTimeout = std::chrono::milliseconds(50)},
  };
  for (const auto& options : limits) {
    HttpTransport transport(options);
    auto result = transport.send({"GET", url, {}, std::nullopt});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, TransportErrorKind::timedOut) << result.error().description;
  }
}

// A transfer stopped while its answer is awaited resets its connection: the
// server tells a client that left from one that closed its sending side and
// still waits for the answer, and skips the work nobody waits for.
TEST(HttpTransport, AStoppedTransferResetsItsConnection) {
  SilentListener listener;
  const auto url = listener.url("/slow");

  std::stop_source stop;
  // The transfer runs on its own thread, because it blocks waiting on a listener that never
  // answers.
  std::thread asking([&] {
    HttpTransport transport;
    RecordingSink sink;
    auto result = transport.stream({"GET", url, {}, std::nullopt}, sink, stop.get_token());
    EXPECT_FALSE(result);
  });
  const int peer = listener.accept();
  ASSERT_GE(peer, 0);
  std::string head;
  char byte;
  while (head.find("\r\n\r\n") == std::string::npos && ::recv(peer, &byte, 1, 0) == 1) head += byte;
  stop.request_stop();
  asking.join();
  // The request is whole; what follows is how the client ended.
  EXPECT_EQ(::recv(peer, &byte, 1, 0), -1);
  EXPECT_EQ(errno, ECONNRESET);
  ::close(peer);
}

}  // namespace
}  // namespace dovel
