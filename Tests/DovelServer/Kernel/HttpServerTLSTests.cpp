#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <future>

#include "ServerTestSupport.hpp"

// The kernel's server over TLS: its settings, its traffic, and the gate in
// front of OpenSSL (the first record, the places among handshakes in progress).

namespace dovel {
namespace {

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
  timeouts.webSocketPing = std::chrono::milliseconds(100);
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
  timeouts.request = std::chrono::milliseconds(200);
  RunningServer server({{loopbackTLS(), testRouter()}}, timeouts);
  for (const bool handshake : {false, true}) {
    auto connection = TestConnection::open(server.ports.at(0), handshake);
    ASSERT_TRUE(connection) << handshake;
    EXPECT_TRUE(connection->closedByPeer()) << handshake;
  }
}

// The first flight of a TLS client: its whole ClientHello record.
std::string clientHello() {
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  SSL* ssl = SSL_new(context);
  BIO* out = BIO_new(BIO_s_mem());
  SSL_set_bio(ssl, BIO_new(BIO_s_mem()), out);
  SSL_connect(ssl);  // wants the server's answer; the hello is written
  char* data = nullptr;
  const long size = BIO_get_mem_data(out, &data);
  std::string hello(data, static_cast<std::size_t>(size));
  SSL_free(ssl);
  SSL_CTX_free(context);
  return hello;
}

// A peer that sends the start of its hello and stalls holds no place among
// the handshakes in progress; one whose whole hello came does, and the next
// handshake waits for that place instead of failing. The stalled starts are
// still cut off at the request deadline.
TEST(HttpServerTLS, HandshakesWaitForAPlaceOnceTheirFirstRecordIsWhole) {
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

}  // namespace
}  // namespace dovel
