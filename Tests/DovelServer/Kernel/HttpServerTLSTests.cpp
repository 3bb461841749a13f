#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <netinet/tcp.h>
#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <future>
#include <string_view>
#include <thread>

#include "ServerTestSupport.hpp"

// The kernel's server over TLS: its settings, its traffic, and the gate in
// front of OpenSSL (the whole ClientHello, the places among handshakes in
// progress), seen from outside.

namespace dovel {
namespace {

using test::clientHello;
using test::fetch;
using test::kToken;
using test::loopback;
using test::loopbackTLS;
using test::makeCertificate;
using test::RunningServer;
using test::TestConnection;
using test::testRouter;
using test::upgradeRequest;

TEST(HttpServerTLS, ServesTLSAndPresentsTheChainInOrder) {
  auto leaf = makeCertificate("leaf");
  auto second = makeCertificate("second");
  auto settings = loopback();
  settings.tls = TLSPem{leaf.certificatePEM + second.certificatePEM, leaf.privateKeyPEM};
  RunningServer server({{settings, testRouter()}});
  ASSERT_FALSE(server.addError);
  const auto port = server.ports.at(0);

  auto connection = TestConnection::open(port, true);
  ASSERT_TRUE(connection);
  auto chain = connection->peerCertificates();
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(chain[0], leaf.certificatePEM);
  EXPECT_EQ(chain[1], second.certificatePEM);
  connection->send(test::requestText("GET", "/echo/a/b"));
  auto response = connection->readResponse();
  ASSERT_TRUE(response);
  EXPECT_EQ(response->body, "a|b|-");

  // A plain request on the TLS port gets no HTTP answer.
  EXPECT_FALSE(fetch(port, "GET", "/echo/a/b"));
}

TEST(HttpServerTLS, RefusesAnUnreadableKeyBeforeBinding) {
  auto leaf = makeCertificate("leaf");
  auto other = makeCertificate("other");
  for (const auto& key : {std::string("not a key"), other.privateKeyPEM}) {
    HttpServer server;
    auto settings = loopback();
    settings.tls = TLSPem{leaf.certificatePEM, key};
    auto error = server.addListener(settings, testRouter());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, ServerErrorKind::tls);
  }
}

// The suite a client speaking only `version` and offering only `ciphers`
// (OpenSSL's own list when null) agrees on; nothing when refused.
std::optional<std::string> negotiatedSuite(std::uint16_t port, int version, const char* ciphers) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::optional<std::string> suite;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_min_proto_version(context, version);
    SSL_CTX_set_max_proto_version(context, version);
    if (ciphers) {
      EXPECT_EQ(SSL_CTX_set_cipher_list(context, ciphers), 1) << ciphers;
    }
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, fd);
    if (SSL_connect(ssl) == 1) suite = SSL_get_cipher_name(ssl);
    SSL_free(ssl);
    SSL_CTX_free(context);
  }
  ::close(fd);
  return suite;
}

// TLS 1.2 is spoken with ECDHE and an AEAD cipher only (scanners flag CBC
// suites as obsolete); TLS 1.3 stays, older versions are refused.
TEST(HttpServerTLS, OffersOnlyAEADSuitesOnTLS12) {
  RunningServer server({{loopbackTLS(), testRouter()}});
  const auto port = server.ports.at(0);
  for (const std::string cbc :
       {"ECDHE-ECDSA-AES128-SHA", "ECDHE-ECDSA-AES256-SHA", "ECDHE-ECDSA-AES128-SHA256", "ECDHE-ECDSA-AES256-SHA384"}) {
    EXPECT_FALSE(negotiatedSuite(port, TLS1_2_VERSION, (cbc + ":@SECLEVEL=0").c_str())) << cbc;
  }
  for (const std::string aead :
       {"ECDHE-ECDSA-AES128-GCM-SHA256", "ECDHE-ECDSA-AES256-GCM-SHA384", "ECDHE-ECDSA-CHACHA20-POLY1305"}) {
    EXPECT_EQ(negotiatedSuite(port, TLS1_2_VERSION, aead.c_str()), aead);
  }
  EXPECT_EQ(negotiatedSuite(port, TLS1_2_VERSION, nullptr), "ECDHE-ECDSA-AES256-GCM-SHA384");
  EXPECT_TRUE(negotiatedSuite(port, TLS1_3_VERSION, nullptr));
  EXPECT_FALSE(negotiatedSuite(port, TLS1_1_VERSION, "DEFAULT:@SECLEVEL=0"));
}

// Bytes that tell where in an answer they stand, so a lost or repeated
// record shows.
std::string patterned(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
  return text;
}

// Sends back every message it gets.
class EchoChannel : public WebSocketChannel {
 public:
  std::optional<SharedText> tryNext() override {
    if (waiting_.empty()) return std::nullopt;
    auto next = std::make_shared<const std::string>(std::move(waiting_.front()));
    waiting_.pop_front();
    return next;
  }
  bool isFinished() override { return false; }
  void notifyWhenReady(std::function<void()>) override {}
  void end() override {}
  void received(std::string message, bool) override { waiting_.push_back(std::move(message)); }

 private:
  std::deque<std::string> waiting_;  // the connection's loop only
};

class HttpServerTLSTraffic : public ::testing::Test {
 protected:
  static Router router() {
    auto routes = testRouter();
    routes.get("/large/:size", openGate, [](const HttpRequest& r) {
      return HttpResponse::bytes("text/plain", patterned(std::stoul(*r.pathParam("size"))));
    });
    routes.get("/shared/:size", openGate, [](const HttpRequest& r) {
      return HttpResponse::sharedBytes(
          "text/plain", std::make_shared<const std::string>(patterned(std::stoul(*r.pathParam("size")))));
    });
    routes.webSocket("/echo", openGate, [](const HttpRequest&) { return std::make_shared<EchoChannel>(); });
    return routes;
  }
  HttpServerTLSTraffic() : server_({{loopbackTLS(), router()}}), port_(server_.ports.at(0)) {}

  RunningServer server_;
  std::uint16_t port_;
};

// Requests sent together, an answer far larger than the socket takes at once
// and a body over many records all arrive whole, on one connection.
TEST_F(HttpServerTLSTraffic, CarriesPipelinedRequestsLargeAnswersAndLongBodies) {
  auto connection = TestConnection::open(port_, true);
  ASSERT_TRUE(connection);
  connection->send(test::requestText("GET", "/echo/a/b") + test::requestText("GET", "/echo/c/d?q=e"));
  for (const auto* expected : {"a|b|-", "c|d|e"}) {
    auto response = connection->readResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, expected);
  }

  // Owned and shared bodies alike; the shared one lives only as long as the answer holds it.
  for (const auto* route : {"/large/", "/shared/"}) {
    for (std::size_t size : {std::size_t{0}, std::size_t{16 * 1024 - 1}, std::size_t{8 * 1024 * 1024 + 3}}) {
      connection->send(test::requestText("GET", route + std::to_string(size)));
      auto response = connection->readResponse();
      ASSERT_TRUE(response) << route << size;
      EXPECT_EQ(response->header("Content-Length"), std::to_string(size)) << route << size;
      EXPECT_TRUE(response->body == patterned(size)) << route << size;
    }
  }

  const auto body = patterned(1024 * 1024);
  connection->send(test::requestText("POST", "/upload", {{"Authorization", "Bearer " + kToken}}, body));
  auto uploaded = connection->readResponse();
  ASSERT_TRUE(uploaded);
  EXPECT_EQ(uploaded->body, std::to_string(body.size()));
}

// A frame that came right behind the upgrade, in a record of its own that
// arrived with it, is not left waiting for more.
TEST_F(HttpServerTLSTraffic, ReadsAWebSocketFrameSentWithItsUpgrade) {
  auto connection = TestConnection::open(port_, true);
  ASSERT_TRUE(connection);
  const std::string maskedHello = std::string("\x81\x85\0\0\0\0", 6) + "hello";  // a zero mask keeps the text
  connection->send(upgradeRequest("/echo"));
  connection->send(maskedHello);
  auto head = connection->readUntil("\r\n\r\n");
  ASSERT_TRUE(head);
  EXPECT_NE(head->find("101"), std::string::npos);
  EXPECT_TRUE(connection->readUntil(std::string("\x81\x05hello", 7)));
}

// A quiet TLS peer that answers each keep-alive ping keeps its channel
// through many of them (it once broke off at the first).
TEST(HttpServerTLS, PeersThatAnswerPingsStay) {
  Router router;
  router.webSocket("/echo", openGate, [](const HttpRequest&) { return std::make_shared<EchoChannel>(); });
  ServerTimeouts timeouts;
  // Room for a busy machine: the pong must come within a ping's time.
  timeouts.webSocketPing = std::chrono::seconds(1);
  RunningServer server({{loopbackTLS(), std::move(router)}}, timeouts);
  auto connection = TestConnection::open(server.ports.at(0), true);
  ASSERT_TRUE(connection);
  connection->send(upgradeRequest("/echo"));
  ASSERT_TRUE(connection->readUntil("\r\n\r\n"));
  const std::string maskedPong("\x8a\x80\0\0\0\0", 6);
  for (int round = 0; round < 5; ++round) {
    ASSERT_TRUE(connection->readUntil(std::string("\x89\x00", 2))) << "ping " << round;
    connection->send(maskedPong);
  }
  connection->send(std::string("\x81\x85\0\0\0\0", 6) + "hello");
  EXPECT_TRUE(connection->readUntil(std::string("\x81\x05hello", 7)));
}

// A peer that never finishes the handshake, or never sends a request after
// it, is cut off at the request deadline.
TEST(HttpServerTLS, SilentPeersAreCutOffAtTheRequestDeadline) {
  ServerTimeouts timeouts;
  // Long enough for a busy machine's handshake, which the deadline covers.
  timeouts.request = std::chrono::seconds(2);
  RunningServer server({{loopbackTLS(), testRouter()}}, timeouts);
  for (const bool handshake : {false, true}) {
    auto connection = TestConnection::open(server.ports.at(0), handshake);
    ASSERT_TRUE(connection) << handshake;
    EXPECT_TRUE(connection->closedByPeer()) << handshake;
  }
}

// A peer that sends the start of its hello and stalls holds no place among
// the handshakes in progress; one whose whole hello came does, and the next
// handshake waits for that place instead of failing. The stalled starts are
// still cut off at the request deadline.
TEST(HttpServerTLS, HandshakesWaitForAPlaceOnceTheirHelloIsWhole) {
  ServerTimeouts timeouts;
  timeouts.request = std::chrono::milliseconds(3'000);
  RunningServer server({{loopbackTLS(), testRouter()}}, timeouts, 1);
  const auto port = server.ports.at(0);
  const auto hello = clientHello();
  ASSERT_GT(hello.size(), 11u);

  auto started = TestConnection::open(port);
  ASSERT_TRUE(started);
  started->send(hello.substr(0, 11));
  auto served = TestConnection::open(port, true);
  ASSERT_TRUE(served);
  served->send(test::requestText("GET", "/echo/a/b"));
  auto answer = served->readResponse();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);

  auto stalled = TestConnection::open(port);
  ASSERT_TRUE(stalled);
  stalled->send(hello);
  // The server's first answer shows the stalled handshake holds the place.
  const auto serverHello = stalled->readBytes(5);
  ASSERT_TRUE(serverHello);
  EXPECT_EQ(serverHello->front(), '\x16');
  auto next = std::async(std::launch::async, [port] { return TestConnection::open(port, true); });
  EXPECT_EQ(next.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  stalled->drop();
  auto waited = next.get();
  ASSERT_TRUE(waited);
  waited->send(test::requestText("GET", "/echo/c/d"));
  answer = waited->readResponse();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, "c|d|-");

  EXPECT_TRUE(started->closedByPeer());
}

using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A raw TCP connection to the server from `source` (another 127.0.0.x
// stands for another host) that sends exactly what it is told, urgent
// bytes too.
class RawPeer {
 public:
  static std::unique_ptr<RawPeer> open(std::uint16_t port, const char* source = "127.0.0.1") {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
      if (fd >= 0) ::close(fd);
      return nullptr;
    }
    return std::unique_ptr<RawPeer>(new RawPeer(fd));
  }
  ~RawPeer() { ::close(fd_); }
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;

  bool send(std::string_view bytes, int flags = 0) {
    return ::send(fd_, bytes.data(), bytes.size(), flags | MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }

  // What the server sent within `limit`: nothing when it sent nothing, or
  // closed the connection (`closed` then tells).
  std::string receive(milliseconds limit) {
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(limit.count())) <= 0) return {};
    char buffer[16 * 1024];
    const ssize_t got = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got <= 0) closed = true;
    return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
  }

  // True once the server closed the connection within `limit`, whatever it sent first.
  bool closedWithin(milliseconds limit) {
    const auto until = SteadyClock::now() + limit;
    while (!closed && SteadyClock::now() < until) {
      receive(std::chrono::duration_cast<milliseconds>(until - SteadyClock::now()) + milliseconds(1));
    }
    return closed;
  }

  int descriptor() const { return fd_; }
  bool closed = false;

 private:
  explicit RawPeer(int fd) : fd_(fd) {}
  int fd_;
};

// How many of `peers` the server answered (its first bytes) within `limit`;
// `answered` marks them.
std::size_t countAnswered(const std::vector<std::unique_ptr<RawPeer>>& peers, std::vector<bool>& answered,
                          milliseconds limit) {
  answered.resize(peers.size(), false);
  const auto until = SteadyClock::now() + limit;
  while (SteadyClock::now() < until) {
    std::vector<pollfd> waiting;
    std::vector<std::size_t> which;
    for (std::size_t i = 0; i < peers.size(); ++i) {
      if (answered[i]) continue;
      waiting.push_back({peers[i]->descriptor(), POLLIN, 0});
      which.push_back(i);
    }
    if (waiting.empty()) break;
    const auto left = std::chrono::duration_cast<milliseconds>(until - SteadyClock::now()).count() + 1;
    if (::poll(waiting.data(), waiting.size(), static_cast<int>(left)) <= 0) break;
    for (std::size_t k = 0; k < waiting.size(); ++k) {
      if (waiting[k].revents != 0 && !peers[which[k]]->receive(milliseconds(0)).empty()) answered[which[k]] = true;
    }
  }
  return static_cast<std::size_t>(std::count(answered.begin(), answered.end(), true));
}

// How long an honest client took from connecting to its first answer over
// TLS; nothing when it failed.
std::optional<milliseconds> timedHandshake(std::uint16_t port) {
  const auto began = SteadyClock::now();
  auto connection = TestConnection::open(port, true);
  if (!connection) return std::nullopt;
  connection->send(test::requestText("GET", "/echo/a/b"));
  auto answer = connection->readResponse();
  if (!answer || answer->status != 200) return std::nullopt;
  return std::chrono::duration_cast<milliseconds>(SteadyClock::now() - began);
}

// `flight` with its first record's body spread over `records` records, as
// TLS allows for a handshake message.
std::string splitFirstRecord(const std::string& flight, std::size_t records) {
  const std::size_t length =
      (std::size_t{static_cast<unsigned char>(flight[3])} << 8) | static_cast<unsigned char>(flight[4]);
  const std::string body = flight.substr(5, length);
  std::string split;
  const std::size_t piece = (body.size() + records - 1) / records;
  for (std::size_t at = 0; at < body.size(); at += piece) {
    const std::size_t size = std::min(piece, body.size() - at);
    split += std::string{flight[0], flight[1], flight[2], static_cast<char>(size >> 8), static_cast<char>(size & 0xff)};
    split += body.substr(at, size);
  }
  return split + flight.substr(5 + length);
}

// A TLS client's first flight, as devices send it: in two writes (the first
// a segment's worth), in three (the record's header alone first), or
// dripped a few bytes at a time; `pause` between writes, from right after
// the connection is made.
struct HelloShape {
  enum class Writes { two, three, drip } writes = Writes::two;
  std::chrono::microseconds pause{};  // a drip's: from its first write to its last
  bool large = false;                 // past one Ethernet segment, as a hello with a post-quantum key share is
};

// Where the writes of a first flight of `size` bytes begin, after the first.
std::vector<std::size_t> writeStarts(HelloShape::Writes writes, std::size_t size) {
  constexpr std::size_t kSegment = 1'448;
  constexpr std::size_t kDrip = 7;
  switch (writes) {
    case HelloShape::Writes::two:
      return {size > kSegment ? kSegment : 200};
    case HelloShape::Writes::three:
      return {5, size / 2};
    case HelloShape::Writes::drip: {
      std::vector<std::size_t> starts;
      for (std::size_t at = kDrip; at < size; at += kDrip) starts.push_back(at);
      return starts;
    }
  }
  return {};
}

// A hello made larger by an offered protocol list, which the server ignores.
void makeHelloLarge(SSL* ssl) {
  std::string protocols;
  for (int i = 0; i < 7; ++i) protocols += static_cast<char>(200) + std::string(200, static_cast<char>('a' + i));
  SSL_set_alpn_protos(ssl, reinterpret_cast<const unsigned char*>(protocols.data()),
                      static_cast<unsigned>(protocols.size()));
}

using SendFlight = std::function<bool(RawPeer&, const std::string& flight)>;

// A TLS client over a raw socket, true once through its handshake:
// `sendFirst` sends its first flight (the ClientHello) in whatever shape the
// test wants, `sendLater` each later one (whole when not given). `large`
// makes the hello larger than one segment; `highest` caps the version.
bool handshakeWith(std::uint16_t port, bool large, const SendFlight& sendFirst, const SendFlight& sendLater = {},
                   int highest = TLS1_3_VERSION) {
  auto peer = RawPeer::open(port);
  if (!peer) return false;
  const int noDelay = 1;
  ::setsockopt(peer->descriptor(), IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_max_proto_version(context, highest);
  SSL* ssl = SSL_new(context);
  if (large) makeHelloLarge(ssl);
  BIO* in = BIO_new(BIO_s_mem());
  BIO* out = BIO_new(BIO_s_mem());
  SSL_set_bio(ssl, in, out);
  SSL_set_connect_state(ssl);
  bool first = true;
  bool done = false;
  const auto giveUp = SteadyClock::now() + std::chrono::seconds(20);
  while (SteadyClock::now() < giveUp) {
    const int result = SSL_do_handshake(ssl);
    done = result == 1;
    std::string flight;
    char chunk[4096];
    for (int read = 0; (read = BIO_read(out, chunk, sizeof chunk)) > 0;) flight.append(chunk, read);
    bool sent = true;
    if (!flight.empty()) {
      sent = first ? sendFirst(*peer, flight) : sendLater ? sendLater(*peer, flight) : peer->send(flight);
      first = false;
    }
    if (!sent || done || SSL_get_error(ssl, result) != SSL_ERROR_WANT_READ) break;
    const auto got = peer->receive(milliseconds(5'000));
    if (got.empty()) break;
    BIO_write(in, got.data(), static_cast<int>(got.size()));
  }
  SSL_free(ssl);
  SSL_CTX_free(context);
  return done;
}

// True once a client whose ClientHello goes out as `shape` is through its
// handshake; `size`, when given, tells how large its first flight was.
bool handshakeWithShapedHello(std::uint16_t port, const HelloShape& shape, std::size_t* size = nullptr) {
  return handshakeWith(port, shape.large, [&](RawPeer& peer, const std::string& flight) {
    if (size) *size = flight.size();
    const auto starts = writeStarts(shape.writes, flight.size());
    // A drip spreads its pause over all its writes.
    const auto gap =
        shape.writes == HelloShape::Writes::drip ? shape.pause / static_cast<long>(starts.size()) : shape.pause;
    std::size_t at = 0;
    for (const std::size_t start : starts) {
      if (!peer.send(std::string_view(flight).substr(at, start - at))) return false;
      std::this_thread::sleep_for(gap);
      at = start;
    }
    return peer.send(std::string_view(flight).substr(at));
  });
}

// A TLS client whose ClientHello goes out spread over `records` records;
// true once its handshake is done.
bool handshakeWithHelloSplit(std::uint16_t port, std::size_t records) {
  return handshakeWith(port, false, [records](RawPeer& peer, const std::string& flight) {
    return peer.send(splitFirstRecord(flight, records));
  });
}

double processCPUSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Urgent data (TCP's out-of-band byte) in a hello once made the wait for the
// hello spin until the request deadline: the socket counted it as readable
// while the look for the whole record stopped at the urgent mark, so every
// wake-up looked and waited again at once. It is taken inline now, a
// wake-up that brings no new byte costs one look, and a hello the look
// cannot see past the mark is refused.
TEST(HttpServerTLS, UrgentDataInAHelloKeepsNoLoopBusy) {
  ServerTimeouts timeouts;
  timeouts.request = std::chrono::seconds(3);
  RunningServer server({{loopbackTLS(), testRouter()}}, timeouts);
  const auto port = server.ports.at(0);
  // A record announcing 512 bytes, then the start of a hello of 508.
  const std::string header("\x16\x03\x01\x02\x00", 5);
  const std::string helloStart = std::string("\x01\x00\x01\xfc\x03\x03", 6) + std::string(20, 'r');
  std::vector<std::unique_ptr<RawPeer>> peers;
  for (int i = 0; i < 4; ++i) {
    // The urgent byte right after the record's header, or within its body.
    const std::string before = i % 2 == 0 ? header : header + helloStart;
    peers.push_back(RawPeer::open(port));
    ASSERT_TRUE(peers.back());
    ASSERT_TRUE(peers.back()->send(before));
    ASSERT_TRUE(peers.back()->send("u", MSG_OOB));
    ASSERT_TRUE(peers.back()->send(std::string(600, 'm')));
  }
  const double before = processCPUSeconds();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const double spent = processCPUSeconds() - before;
  EXPECT_LT(spent, 0.3) << "CPU seconds in one second";
  for (auto& peer : peers) EXPECT_TRUE(peer->closedWithin(milliseconds(1'000)));  // well before the deadline
}

// A hello that comes in several pieces is served, whatever the pauses
// between them and however soon after the connection its first piece
// comes. The wait for the hello once closed the connection at a wake-up
// that brought no new byte (the edge of the first piece, which the first
// look had already seen), and reset most hellos sent in two writes.
TEST(HttpServerTLS, HellosInSeveralPiecesAreServed) {
  RunningServer server({{loopbackTLS(), testRouter()}});
  const auto port = server.ports.at(0);
  std::size_t smallSize = 0;
  std::size_t largeSize = 0;
  ASSERT_TRUE(handshakeWithShapedHello(port, {HelloShape::Writes::two, {}, false}, &smallSize));
  ASSERT_TRUE(handshakeWithShapedHello(port, {HelloShape::Writes::two, {}, true}, &largeSize));
  EXPECT_LT(smallSize, 1'448u);
  EXPECT_GT(largeSize, 1'500u);

  using std::chrono::microseconds;
  std::vector<HelloShape> shapes;
  for (const bool large : {false, true}) {
    for (const auto pause :
         {microseconds(200), microseconds(1'000), microseconds(5'000), microseconds(50'000), microseconds(500'000)}) {
      shapes.push_back({HelloShape::Writes::two, pause, large});
      shapes.push_back({HelloShape::Writes::three, pause, large});
    }
    shapes.push_back({HelloShape::Writes::drip, microseconds(1'000'000), large});
  }
  constexpr int kTries = 8;
  std::vector<std::future<bool>> tries;
  for (int round = 0; round < kTries; ++round) {
    for (const auto& shape : shapes) {
      tries.push_back(std::async(std::launch::async, [port, shape] { return handshakeWithShapedHello(port, shape); }));
    }
  }
  for (std::size_t i = 0; i < tries.size(); ++i) {
    const auto& shape = shapes[i % shapes.size()];
    EXPECT_TRUE(tries[i].get()) << "writes " << static_cast<int>(shape.writes) << ", pause " << shape.pause.count()
                                << " us, large " << shape.large;
  }
}

// A place among the handshakes in progress goes only to a peer whose whole
// ClientHello is here, in one record or several: a first record of one byte
// holds none, and what cannot begin a handshake (an empty record, one longer
// than TLS allows, another record type) is refused by the server itself.
TEST(HttpServerTLS, APlaceWaitsForTheWholeClientHello) {
  ServerTimeouts timeouts;
  timeouts.request = std::chrono::seconds(3);
  RunningServer server({{loopbackTLS(), testRouter()}}, timeouts, 1);
  const auto port = server.ports.at(0);

  auto tiny = RawPeer::open(port);
  ASSERT_TRUE(tiny);
  ASSERT_TRUE(tiny->send(std::string("\x16\x03\x01\x00\x01\x01", 6)));
  std::vector<std::unique_ptr<RawPeer>> refused;
  for (const auto& first :
       {std::string("\x16\x03\x01\x00\x00", 5), std::string("\x16\x03\x01\x40\x01", 5) + std::string(64, 'x'),
        std::string("\x17\x03\x03\x00\x05hello", 10), std::string("GET / HTTP/1.1\r\n\r\n")}) {
    refused.push_back(RawPeer::open(port));
    ASSERT_TRUE(refused.back());
    ASSERT_TRUE(refused.back()->send(first));
  }
  std::this_thread::sleep_for(milliseconds(100));  // the server has seen them first

  const auto took = timedHandshake(port);
  ASSERT_TRUE(took);
  EXPECT_LT(*took, timeouts.request / 2);  // not waiting for the tiny hello's deadline
  EXPECT_TRUE(handshakeWithHelloSplit(port, 2));
  EXPECT_TRUE(handshakeWithHelloSplit(port, 5));
  for (auto& peer : refused) EXPECT_TRUE(peer->closedWithin(timeouts.request / 2));
  EXPECT_TRUE(tiny->receive(milliseconds(0)).empty());
  EXPECT_FALSE(tiny->closed);
  EXPECT_TRUE(tiny->closedWithin(std::chrono::seconds(4)));  // at the request deadline
}

// One address holds at most its share of the places (32 of 1,024 by
// default); its further hellos wait in its own line, which takes a place as
// soon as one of its own is given back, while other hosts are served at once.
TEST(HttpServerTLS, OneAddressHoldsASmallShareOfThePlaces) {
  RunningServer server({{loopbackTLS(), testRouter()}});
  const auto port = server.ports.at(0);
  const auto hello = clientHello();
  std::vector<std::unique_ptr<RawPeer>> stalled;
  for (int i = 0; i < 40; ++i) {
    stalled.push_back(RawPeer::open(port, "127.0.0.2"));
    ASSERT_TRUE(stalled.back());
    ASSERT_TRUE(stalled.back()->send(hello));
  }
  std::vector<bool> answered;
  EXPECT_EQ(countAnswered(stalled, answered, milliseconds(1'000)), 32u);

  const auto took = timedHandshake(port);
  ASSERT_TRUE(took);
  EXPECT_LT(*took, milliseconds(1'000));

  // A place of its own given back goes to the address's line.
  const auto holder = std::find(answered.begin(), answered.end(), true) - answered.begin();
  stalled[static_cast<std::size_t>(holder)].reset();
  std::vector<std::unique_ptr<RawPeer>> waiting;
  for (std::size_t i = 0; i < stalled.size(); ++i) {
    if (!answered[i]) waiting.push_back(std::move(stalled[i]));
  }
  std::vector<bool> next;
  EXPECT_EQ(countAnswered(waiting, next, milliseconds(1'000)), 1u);
}

// A peer that stalls once it holds a place holds it for the place's own
// short deadline, not the request's.
TEST(HttpServerTLS, AHeldPlaceHasADeadlineOfItsOwn) {
  auto options = test::testServerOptions();
  options.timeouts.request = std::chrono::seconds(10);
  options.timeouts.tlsHandshake = milliseconds(300);
  options.tlsHandshakesAtOnce = 1;
  RunningServer server({{loopbackTLS(), testRouter()}}, options);
  const auto port = server.ports.at(0);
  auto stalled = RawPeer::open(port);
  ASSERT_TRUE(stalled);
  ASSERT_TRUE(stalled->send(clientHello()));
  ASSERT_FALSE(stalled->receive(milliseconds(2'000)).empty());  // it holds the place
  const auto took = timedHandshake(port);
  ASSERT_TRUE(took);
  EXPECT_LT(*took, options.timeouts.request / 2);
  EXPECT_TRUE(stalled->closedWithin(options.timeouts.request / 2));
}

// While every place is taken and others wait, a held place that is not
// finishing gives way within its short hold, not the place's whole
// deadline: with many addresses, each holding a place and taking another
// at once, the wait for one once grew to the request deadline.
TEST(HttpServerTLS, AFullHouseShortensEveryHeldPlace) {
  auto options = test::testServerOptions();
  options.timeouts.request = std::chrono::seconds(20);
  options.timeouts.tlsHandshake = std::chrono::seconds(10);
  options.timeouts.tlsBusyHold = milliseconds(300);
  options.tlsHandshakesAtOnce = 2;
  RunningServer server({{loopbackTLS(), testRouter()}}, options);
  const auto port = server.ports.at(0);
  std::vector<std::unique_ptr<RawPeer>> stalled;
  for (const char* source : {"127.0.0.2", "127.0.0.3"}) {
    stalled.push_back(RawPeer::open(port, source));
    ASSERT_TRUE(stalled.back());
    ASSERT_TRUE(stalled.back()->send(clientHello()));
    ASSERT_FALSE(stalled.back()->receive(milliseconds(5'000)).empty());  // it holds a place
  }
  const auto took = timedHandshake(port);
  ASSERT_TRUE(took);
  EXPECT_LT(*took, milliseconds(5'000));  // 10 s when held places were not pressed
  for (auto& peer : stalled) EXPECT_TRUE(peer->closedWithin(milliseconds(5'000)));
}

// While every place is taken and others wait, only a holder that is not
// progressing gives way: a device that keeps making steps is served however
// long its answer takes, and a holder that has gone quiet since the
// server's flight is cut, and told so with an alert. The press once
// counted from the grant, and cut every holder then without a word.
TEST(HttpServerTLS, APressedHolderGivesWayOnlyOnceItIsQuiet) {
  auto options = test::testServerOptions();
  options.timeouts.request = std::chrono::seconds(20);
  options.timeouts.tlsHandshake = std::chrono::seconds(10);
  options.timeouts.tlsBusyHold = milliseconds(1'500);
  options.tlsHandshakesAtOnce = 1;
  RunningServer server({{loopbackTLS(), testRouter()}}, options);
  const auto port = server.ports.at(0);
  const auto hello = clientHello();

  // The device holds the place; once another peer waits for it, the device
  // sends its answer (a TLS 1.2 client's three messages) one record at a
  // time, each well within the quiet allowed, all of them past it.
  std::unique_ptr<RawPeer> stalled;
  const auto stepWhileOthersWait = [&](RawPeer& device, const std::string& flight) {
    stalled = RawPeer::open(port, "127.0.0.2");
    if (!stalled || !stalled->send(hello)) return false;
    for (std::size_t at = 0; at < flight.size();) {
      const std::size_t length =
          (std::size_t{static_cast<unsigned char>(flight[at + 3])} << 8) | static_cast<unsigned char>(flight[at + 4]);
      std::this_thread::sleep_for(options.timeouts.tlsBusyHold * 2 / 5);
      if (!device.send(std::string_view(flight).substr(at, 5 + length))) return false;
      at += 5 + length;
    }
    return true;
  };
  const auto began = SteadyClock::now();
  EXPECT_TRUE(handshakeWith(
      port, false, [](RawPeer& device, const std::string& flight) { return device.send(flight); }, stepWhileOthersWait,
      TLS1_2_VERSION));
  EXPECT_GT(SteadyClock::now() - began, options.timeouts.tlsBusyHold);
  ASSERT_TRUE(stalled);

  // The stalled peer now holds the place and sends nothing after the
  // server's flight: the next device waits for it no longer than the quiet.
  ASSERT_FALSE(stalled->receive(milliseconds(5'000)).empty());
  const auto took = timedHandshake(port);
  ASSERT_TRUE(took);
  EXPECT_LT(*took, milliseconds(5'000));  // 10 s when held places were not pressed
  std::string last;
  for (auto got = stalled->receive(milliseconds(5'000)); !got.empty(); got = stalled->receive(milliseconds(5'000))) {
    last = got;
  }
  EXPECT_TRUE(stalled->closed);
  EXPECT_TRUE(last.ends_with(std::string("\x15\x03\x03\x00\x02\x02\x50", 7)));
}

// While every place is taken and others wait, a holder that drips bytes
// after the server's flight, bytes that end no message, makes no step: it
// gives way once its quiet is over, and the device waiting for the place is
// served long before the place's deadline: a byte is no answer, and such a
// holder keeps no place to the end.
TEST(HttpServerTLS, BytesThatEndNoMessageKeepNoPressedPlace) {
  auto options = test::testServerOptions();
  options.timeouts.request = std::chrono::seconds(30);
  options.timeouts.tlsHandshake = std::chrono::seconds(12);
  options.timeouts.tlsBusyHold = milliseconds(500);
  options.tlsHandshakesAtOnce = 1;
  RunningServer server({{loopbackTLS(), testRouter()}}, options);
  const auto port = server.ports.at(0);
  auto dripping = RawPeer::open(port, "127.0.0.2");
  ASSERT_TRUE(dripping);
  ASSERT_TRUE(dripping->send(clientHello()));
  ASSERT_FALSE(dripping->receive(milliseconds(5'000)).empty());  // it holds the place
  // A record of 16 KiB, its body a byte every 100 ms.
  std::atomic<bool> served = false;
  std::thread drip([&] {
    if (!dripping->send(std::string("\x17\x03\x03\x40\x00", 5))) return;
    while (!served && dripping->send("d")) std::this_thread::sleep_for(milliseconds(100));
  });
  const auto took = timedHandshake(port);
  served = true;
  drip.join();
  ASSERT_TRUE(took);
  EXPECT_LT(*took, options.timeouts.tlsHandshake / 2);  // the whole place's deadline when each byte counted
  EXPECT_TRUE(dripping->closedWithin(milliseconds(5'000)));
}

// A peer that stalls once part of its hello is here, however little, is
// cut off within the hello's own short deadline, not the request's; a peer
// that has sent nothing yet keeps the request's. Fewer bytes than a record's
// header once did not start the hello's deadline.
TEST(HttpServerTLS, AHelloHasADeadlineOfItsOwnFromItsFirstByte) {
  auto options = test::testServerOptions();
  options.timeouts.request = std::chrono::seconds(20);
  options.timeouts.tlsHello = milliseconds(300);
  RunningServer server({{loopbackTLS(), testRouter()}}, options);
  const auto port = server.ports.at(0);
  auto silent = RawPeer::open(port);
  ASSERT_TRUE(silent);
  const std::vector<std::size_t> sizes = {1, 4, 11};
  std::vector<std::unique_ptr<RawPeer>> started;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    started.push_back(RawPeer::open(port));
    ASSERT_TRUE(started.back());
  }
  // An honest handshake after them: the server waits for their hellos by now.
  EXPECT_TRUE(handshakeWithShapedHello(port, {HelloShape::Writes::three, milliseconds(50), true}));
  for (std::size_t i = 0; i < sizes.size(); ++i) ASSERT_TRUE(started[i]->send(clientHello().substr(0, sizes[i])));
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    EXPECT_TRUE(started[i]->closedWithin(milliseconds(5'000))) << sizes[i] << " bytes";
  }
  silent->receive(milliseconds(0));
  EXPECT_FALSE(silent->closed);
}

// Which of `peers` the server has closed, once `expected` are or 5 s have passed.
std::vector<bool> closedPeers(std::vector<std::unique_ptr<RawPeer>>& peers, std::size_t expected) {
  const auto until = SteadyClock::now() + std::chrono::seconds(5);
  std::vector<bool> closed(peers.size(), false);
  while (SteadyClock::now() < until) {
    for (std::size_t i = 0; i < peers.size(); ++i) {
      peers[i]->receive(milliseconds(0));
      closed[i] = peers[i]->closed;
    }
    if (static_cast<std::size_t>(std::count(closed.begin(), closed.end(), true)) >= expected) break;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return closed;
}

std::size_t countOf(const std::vector<bool>& marks) {
  return static_cast<std::size_t>(std::count(marks.begin(), marks.end(), true));
}

// A server whose hellos may take their time, with `helloBytes` for the unfinished ones.
ServerOptions helloBudgetOptions(std::size_t helloBytes) {
  auto options = test::testServerOptions();
  options.timeouts.request = std::chrono::seconds(20);
  options.timeouts.tlsHello = std::chrono::seconds(20);
  options.tlsHelloBytes = helloBytes;
  return options;
}

// Unfinished hellos count the whole size they announced against the
// server's budget; beyond it, the stalling address's own hellos give way,
// oldest first: a slow hello from another address that waits for its rest
// keeps its claim, and an honest hello is still served at once.
TEST(HttpServerTLS, StalledHellosBeyondTheBudgetGiveWayOldestFirst) {
  // Three claims of the stalled hellos below and the slow one's, and less than an honest large hello besides.
  const auto options = helloBudgetOptions(3 * 16'389 + 517 + 1'000);
  RunningServer server({{loopbackTLS(), testRouter()}}, options);
  const auto port = server.ports.at(0);
  // A record of 512 bytes whose hello announces 508, and its first 200: it claims 517 bytes.
  auto slow = RawPeer::open(port, "127.0.0.3");
  ASSERT_TRUE(slow);
  ASSERT_TRUE(slow->send(std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11) + std::string(189, 's')));
  // A record of 16 KiB whose hello announces 16 KiB less its header, and its first bytes.
  const std::string announced = std::string("\x16\x03\x01\x40\x00\x01\x00\x3f\xfc\x03\x03", 11) + std::string(100, 'r');
  std::vector<std::unique_ptr<RawPeer>> stalled;
  for (int i = 0; i < 6; ++i) {
    stalled.push_back(RawPeer::open(port, "127.0.0.2"));
    ASSERT_TRUE(stalled.back());
    ASSERT_TRUE(stalled.back()->send(announced));
  }
  // Each claims 16,389 bytes (5 of a header, 16,384 of a record): three of them gave way.
  EXPECT_EQ(countOf(closedPeers(stalled, 3)), 3u);
  // An honest hello in pieces claims its room too, and is served at once.
  const auto began = SteadyClock::now();
  EXPECT_TRUE(handshakeWithShapedHello(port, {HelloShape::Writes::three, milliseconds(20), true}));
  EXPECT_LT(SteadyClock::now() - began, options.timeouts.tlsHello / 2);  // not waiting for stalled ones to end
  EXPECT_EQ(countOf(closedPeers(stalled, 4)), 4u);
  // The slow hello, the oldest of all, was never the one to give way.
  slow->receive(milliseconds(0));
  EXPECT_FALSE(slow->closed);
}

// One address opening connection after connection, each sending 9 bytes
// that announce the longest hello, pushes out only its own claims: an
// honest hello of real shape (over one segment, its second piece late, as
// a resent segment on Wi-Fi is) waits for its rest beside the storm and is
// served, though its claim is the oldest of all.
TEST(HttpServerTLS, AStormOfClaimsFromOneAddressLeavesAnHonestSplitHelloServed) {
  // Room for four of the storm's claims (131,441 bytes each) and the honest one.
  RunningServer server({{loopbackTLS(), testRouter()}}, helloBudgetOptions(4 * 131'441 + 4'000));
  const auto port = server.ports.at(0);
  // A record of 16 KiB and a hello that announces 131,392 bytes.
  const std::string nineBytes("\x16\x03\x01\x40\x00\x01\x02\x01\x40", 9);
  std::vector<std::unique_ptr<RawPeer>> storm;
  const bool served = handshakeWith(port, true, [&](RawPeer& peer, const std::string& flight) {
    constexpr std::size_t kSegment = 1'448;
    if (!peer.send(std::string_view(flight).substr(0, kSegment))) return false;
    for (int i = 0; i < 20; ++i) {
      storm.push_back(RawPeer::open(port, "127.0.0.2"));
      if (!storm.back() || !storm.back()->send(nineBytes)) return false;
    }
    // The storm's claims have gone round the budget four times over.
    if (countOf(closedPeers(storm, 16)) < 16) return false;
    return peer.send(std::string_view(flight).substr(kSegment));
  });
  EXPECT_TRUE(served);
  EXPECT_EQ(storm.size(), 20u);
}

// Many addresses each stalling a hello that announces a little less than an
// honest device's fill the budget: the honest hello, split as a resent
// segment on Wi-Fi splits it, takes the room of the oldest of them, and
// stormers that come while it waits for its rest take theirs from the older
// ones: being bigger than each of theirs is no ground to refuse it, nor to
// cut it for the next stormer.
TEST(HttpServerTLS, ManyAddressesStallingSmallHellosLeaveABiggerHonestHelloServed) {
  constexpr std::size_t kStalled = 1'700;
  // Room for ten stalled hellos, and less than an honest large hello besides.
  RunningServer server({{loopbackTLS(), testRouter()}}, helloBudgetOptions(10 * kStalled + 300));
  const auto port = server.ports.at(0);
  // A record of 1,695 bytes and a hello that fills it: each claims 1,700.
  const std::string nineBytes("\x16\x03\x01\x06\x9f\x01\x00\x06\x9b", 9);
  std::vector<std::unique_ptr<RawPeer>> storm;
  const auto stall = [&] {
    storm.push_back(RawPeer::open(port, ("127.0.1." + std::to_string(storm.size() + 1)).c_str()));
    return storm.back() && storm.back()->send(nineBytes);
  };
  for (int i = 0; i < 11; ++i) ASSERT_TRUE(stall());
  ASSERT_EQ(countOf(closedPeers(storm, 1)), 1u);  // the budget is full: the oldest gave way

  std::size_t honestSize = 0;
  const bool served = handshakeWith(port, true, [&](RawPeer& peer, const std::string& flight) {
    honestSize = flight.size();
    constexpr std::size_t kSegment = 1'448;
    if (!peer.send(std::string_view(flight).substr(0, kSegment))) return false;
    const std::size_t before = countOf(closedPeers(storm, 2));
    for (int i = 0; i < 3; ++i) {
      if (!stall()) return false;
    }
    if (countOf(closedPeers(storm, before + 3)) < before + 3) return false;
    return peer.send(std::string_view(flight).substr(kSegment));
  });
  EXPECT_TRUE(served);
  EXPECT_GT(honestSize, kStalled);
  EXPECT_TRUE(handshakeWith(port, true, [](RawPeer& peer, const std::string& flight) { return peer.send(flight); }));
}

// A whole hello that waits for a place still waits in the socket, in the
// host's memory: it counts against the budget until the handshake reads
// it, and beyond the budget such hellos are cut, while an honest device
// is still served: a storm of big hellos waiting for places holds no more
// than the budget.
TEST(HttpServerTLS, WholeHellosWaitingForAPlaceCountAgainstTheBudget) {
  auto options = test::testServerOptions();
  options.timeouts.request = std::chrono::seconds(30);
  // A place held by a stalled handshake is given back no sooner than this.
  options.timeouts.tlsHandshake = options.timeouts.tlsBusyHold = std::chrono::seconds(10);
  options.tlsHandshakesAtOnce = 4;
  options.tlsHandshakesPerAddress = 1;
  const auto hello = clientHello();
  options.tlsHelloBytes = 3 * hello.size() + 100;
  RunningServer server({{loopbackTLS(), testRouter()}}, options);
  const auto port = server.ports.at(0);
  // One address's first hello takes its one place; its next five wait,
  // three of them within the budget.
  std::vector<std::unique_ptr<RawPeer>> stalled;
  const auto beforeThePlace = SteadyClock::now();
  for (int i = 0; i < 6; ++i) {
    stalled.push_back(RawPeer::open(port, "127.0.0.2"));
    ASSERT_TRUE(stalled.back() && stalled.back()->send(hello));
    if (i == 0) {
      ASSERT_FALSE(stalled.back()->receive(milliseconds(5'000)).empty());
    }
  }
  const auto cut = closedPeers(stalled, 2);
  EXPECT_EQ(countOf(cut), 2u);
  EXPECT_FALSE(cut.front());
  ASSERT_TRUE(timedHandshake(port));
  // Timed from before the place was taken: served before it could be given
  // back, so not waiting for it.
  EXPECT_LT(SteadyClock::now() - beforeThePlace, options.timeouts.tlsBusyHold);
}

// No place at all would leave every handshake waiting out its deadline: 0
// places is taken as 1.
TEST(HttpServerTLS, NoHandshakePlacesIsTakenAsOne) {
  ServerTimeouts timeouts;
  timeouts.request = std::chrono::seconds(5);
  RunningServer server({{loopbackTLS(), testRouter()}}, timeouts, 0);
  const auto took = timedHandshake(server.ports.at(0));
  ASSERT_TRUE(took);
  EXPECT_LT(*took, timeouts.request / 2);
}

}  // namespace
}  // namespace dovel
