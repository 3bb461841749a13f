#include "DovelKit/Net/WebSocketTransport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>

#include "DovelKit/Crypto/DovelCrypto.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/TestSocketServer.hpp"

namespace dovel {
namespace {

using namespace std::chrono_literals;
using test::TestConnection;
using test::TestSocketServer;

// A peer sends one frame that breaks the protocol (reserved opcode 3), then
// holds the connection: it reads nothing, answers no close and never ends
// TCP or TLS. The client must still let go, within its close time-out.
TEST(WebSocketConnection, APeerThatBreaksTheProtocolAndThenHoldsOnIsLetGo) {
  test::TemporaryFolder dir("dovel-ws-hold");
  auto cert = dir.path() / "cert.pem", key = dir.path() / "key.pem", der = dir.path() / "cert.der";
  ASSERT_EQ(std::system(("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=hub "
                         "-days 1 -keyout " +
                         key.string() + " -out " + cert.string() + " >/dev/null 2>&1 && openssl x509 -in " +
                         cert.string() + " -outform DER -out " + der.string())
                            .c_str()),
            0);
  std::ifstream in(der, std::ios::binary);
  std::string derBytes((std::istreambuf_iterator<char>(in)), {});
  const auto fingerprint = DovelCrypto::certFingerprint(bytesOf(derBytes));

  for (const bool secure : {false, true}) {
    SCOPED_TRACE(secure ? "TLS" : "plain TCP");
    std::promise<void> release;
    auto released = release.get_future().share();
    std::optional<std::pair<std::filesystem::path, std::filesystem::path>> tlsFiles;
    if (secure) tlsFiles = std::pair{cert, key};
    TestSocketServer server(
        [released](TestConnection& connection) {
          if (!connection.acceptWebSocket()) return;
          connection.write(std::string("\x83\x00", 2));
          released.wait_for(60s);  // bounded, so that a failing test still ends
        },
        tlsFiles);
    WebSocketOptions options;
    options.closeTimeout = 100ms;
    if (secure) options.pinning = PinnedCertDelegate(fingerprint);
    auto connection = WebSocketConnection::open(server.baseURL(secure ? "wss" : "ws"), std::move(options));
    if (!connection) {
      release.set_value();
      FAIL() << connection.error().description;
    }
    auto received = std::async(std::launch::async, [&] { return (*connection)->receive(); });
    const bool ended = received.wait_for(20s) == std::future_status::ready;
    release.set_value();
    EXPECT_TRUE(ended);
    EXPECT_FALSE(received.get());
  }
}

// A keep-alive ping that comes while the link is still opening (a relay
// slow to answer the upgrade) has nothing to ping: it neither fails nor
// ends the link, which then opens and carries messages.
TEST(WebSocketConnection, APingWhileTheLinkOpensLeavesItStanding) {
  std::promise<void> release;
  auto released = release.get_future().share();
  TestSocketServer server([released](TestConnection& connection) {
    released.wait_for(60s);  // holds the upgrade until the ping is done
    if (!connection.acceptWebSocket()) return;
    connection.sendText("hello");
    connection.receive();
  });
  auto connection = WebSocketConnection::start(server.baseURL("ws"), WebSocketOptions{});
  EXPECT_TRUE(connection->ping(20s));
  release.set_value();
  auto message = connection->receive();
  ASSERT_TRUE(message) << message.error().description;
  EXPECT_EQ(message->data, "hello");
  connection->close(1000);
}

}  // namespace
}  // namespace dovel
