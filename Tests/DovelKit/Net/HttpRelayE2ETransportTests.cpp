// The device's relay session over its HTTP transport, against a relay of
// the test's own that speaks raw HTTP in front of a real hub end.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "DovelKit/Net/HttpRelayE2ETransport.hpp"
#include "DovelKit/Relay/RelayE2EPeer.hpp"
#include "DovelKit/Relay/RelayE2ESession.hpp"
#include "support/TestSocketServer.hpp"

namespace dovel {
namespace {

using test::TestConnection;
using test::TestSocketServer;

constexpr std::size_t pieceBytes = 256 * 1024;

std::string chunked(const Bytes& bytes) {
  char size[20];
  std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
  return size + textOf(bytes) + "\r\n";
}

// Answers the handshake through the hub end, and a request with its head
// and then `pieces` chunks of 256 KiB, authentic all, and its fin; with no
// count, chunks for as long as the device reads them, as a hub that has
// lost its mind would.
class EndlessRelay {
 public:
  explicit EndlessRelay(std::optional<int> pieces) : pieces_(pieces) {}

  std::string base() const { return server_.baseURL() + "/h/hub-1"; }
  std::size_t written() const { return written_; }

 private:
  void serve(TestConnection& connection) {
    auto head = connection.readHead();
    auto length = head.find("Content-Length: ");
    if (length == std::string::npos) return;
    auto body = bytesOf(connection.readBytes(std::stoul(head.substr(length + 16))));
    if (head.starts_with("POST /h/hub-1/e2e/handshake ")) {
      auto reply = peer_.completeHandshake(body, 1000);
      connection.write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(reply->size()) +
                       "\r\nConnection: close\r\n\r\n" + textOf(*reply));
      return;
    }
    auto opened = peer_.openRequest(body, 1000);
    if (!opened) return;
    auto send = [&](const std::optional<Bytes>& frame) {
      auto text = chunked(*frame);
      written_ += text.size();
      return connection.write(text);
    };
    connection.write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
    if (!send(opened->answer.head(200, {}))) return;
    const Bytes piece(pieceBytes, 'x');
    for (int sent = 0; !pieces_ || sent < *pieces_; ++sent) {
      if (!send(opened->answer.chunk(piece))) return;
    }
    if (send(opened->answer.fin())) connection.write("0\r\n\r\n");
  }

  const std::optional<int> pieces_;
  std::atomic<std::size_t> written_{0};
  RelayE2EPeer peer_{"hub-1", [](std::string_view) { return std::optional<std::string>("token-1"); }};
  TestSocketServer server_{[this](TestConnection& connection) { serve(connection); }};
};

RelayE2ESession sessionThrough(const EndlessRelay& relay) {
  return RelayE2ESession(relay.base(), "device-1", "token-1", std::make_unique<HttpRelayE2ETransport>());
}

// An answer that never ends is read no further than the largest the hub
// gives with its framing, and fails with a plain reason.
TEST(HttpRelayE2ETransport, AnEndlessAnswerStopsAtItsBoundWithAClearError) {
  EndlessRelay relay(std::nullopt);
  auto answer = sessionThrough(relay).send("GET", "/api/store/w/large", {}, {});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, RelayE2EError::Kind::transport);
  EXPECT_EQ(answer.error().description,
            "the answer through the relay was larger than 64 MiB, more than the Dovel hub ever sends — is that the "
            "relay's address?");
  // What went out before the device closed: the bound and what the sockets
  // between them hold.
  EXPECT_LT(relay.written(), RelayE2ESession::maxSealedAnswerBytes + (std::size_t{16} << 20));
}

// The honest shape beside it: the hub's largest answer, a page of records
// of 8 MiB, in the hub's pieces, crosses whole.
TEST(HttpRelayE2ETransport, TheLargestAnswerOfTheHubCrossesWhole) {
  constexpr int pieces = (8 << 20) / pieceBytes;
  EndlessRelay relay(pieces);
  auto answer = sessionThrough(relay).send("GET", "/api/store/w/large", {}, {});
  ASSERT_TRUE(answer) << answer.error().description;
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body.size(), std::size_t{8} << 20);
}

}  // namespace
}  // namespace dovel
