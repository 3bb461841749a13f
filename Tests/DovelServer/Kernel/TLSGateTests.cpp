#include "DovelServer/Kernel/TLSGate.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <chrono>

#include "DovelServer/Kernel/TLSServerContext.hpp"
#include "ServerTestSupport.hpp"

// The gate in front of a TLS handshake, on a loop the test runs itself.

namespace dovel::kernel {
namespace {

namespace net = boost::asio;

// The gate alone, as a connection's coroutine runs it.
net::awaitable<void> gateOnly(LoopSocket socket, SSL_CTX* tls, std::shared_ptr<SessionShared> shared,
                              std::shared_ptr<SessionControl> control, std::shared_ptr<std::optional<bool>> passed) {
  TLSStream stream(std::move(socket), tls);
  control->close = [&stream] { stream.close(); };
  *passed = co_await gatedHandshake(stream, shared, *control);
  control->close = nullptr;
}

// One loop with one accepted connection, whose peer has sent its whole
// hello, and the server's one handshake place held by someone else.
struct Gate {
  explicit Gate(std::chrono::milliseconds request = std::chrono::seconds(10)) {
    auto options = test::testServerOptions();
    options.timeouts.request = request;
    options.tlsHandshakesAtOnce = 1;
    shared = std::make_shared<SessionShared>(options);
    holder->address = "elsewhere";
    EXPECT_TRUE(shared->handshakes.take(holder));
    auto leaf = test::makeCertificate("leaf");
    tls = makeServerTLSContext(TLSPem{leaf.certificatePEM, leaf.privateKeyPEM});
    control->executor = loop->get_executor();

    net::ip::tcp::acceptor acceptor(*loop, {net::ip::make_address("127.0.0.1"), 0});
    peer = ::socket(AF_INET, SOCK_STREAM, 0);
    const auto bound = acceptor.local_endpoint();
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(bound.port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(peer, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    LoopSocket accepted = acceptor.accept(loop->get_executor());
    const auto hello = test::clientHello();
    EXPECT_EQ(::send(peer, hello.data(), hello.size(), 0), static_cast<ssize_t>(hello.size()));
    pollfd arrived{accepted.native_handle(), POLLIN, 0};
    EXPECT_EQ(::poll(&arrived, 1, 1'000), 1);
    net::co_spawn(*loop, gateOnly(std::move(accepted), tls->native_handle(), shared, control, passed), net::detached);
  }
  ~Gate() { ::close(peer); }

  std::unique_ptr<net::io_context> loop = std::make_unique<net::io_context>(1);
  std::shared_ptr<SessionShared> shared;
  std::shared_ptr<HandshakeSlots::Ticket> holder = std::make_shared<HandshakeSlots::Ticket>();
  std::shared_ptr<net::ssl::context> tls;
  std::shared_ptr<SessionControl> control = std::make_shared<SessionControl>();
  std::shared_ptr<std::optional<bool>> passed = std::make_shared<std::optional<bool>>();
  int peer = -1;
};

// The server's stop, as it reaches one connection (HttpServer's beginStop).
void postStop(net::io_context& loop, const std::shared_ptr<SessionControl>& control) {
  net::post(loop, [control] {
    control->stopping = true;
    if (!control->busy && control->close) control->close();
    if (control->wake) control->wake();
  });
}

// A stop that reaches the connection after its hello was found whole, but
// before the coroutine goes on to wait for a place, ends the gate at once:
// it once waited out the request deadline in the line.
TEST(TLSGate, AStopThatCameWithTheHelloIsNotWaitedOut) {
  Gate gate;
  // Runs after the look that finds the hello whole, before the coroutine resumes.
  postStop(*gate.loop, gate.control);
  gate.loop->run_for(std::chrono::seconds(2));
  ASSERT_TRUE(gate.passed->has_value());
  EXPECT_FALSE(**gate.passed);
  EXPECT_EQ(gate.shared->handshakes.waiting(), 0u);
}

// A connection that waits in the line when its loop is torn down leaves the
// line with it; its ticket holds nothing of the server, so neither keeps
// the other alive.
TEST(TLSGate, ATicketInTheLineKeepsNothingAliveAtTeardown) {
  Gate gate;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (gate.shared->handshakes.waiting() == 0 && std::chrono::steady_clock::now() < until) {
    gate.loop->run_one_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(gate.shared->handshakes.waiting(), 1u);
  {
    std::lock_guard lock(gate.shared->mutex);
    gate.shared->loopGone = true;
  }
  gate.loop.reset();
  EXPECT_FALSE(gate.passed->has_value());
  EXPECT_EQ(gate.shared->handshakes.waiting(), 0u);
  EXPECT_FALSE(gate.control->wake);
  std::weak_ptr<SessionShared> shared = gate.shared;
  gate.shared.reset();
  EXPECT_TRUE(shared.expired());
}

// A granted place goes to the waiting connection, which then shakes hands.
TEST(TLSGate, AWaitingConnectionTakesAPlaceGivenBack) {
  Gate gate;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (gate.shared->handshakes.waiting() == 0 && std::chrono::steady_clock::now() < until) {
    gate.loop->run_one_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(gate.shared->handshakes.waiting(), 1u);
  gate.shared->handshakes.giveBack(*gate.holder);
  // The server's first flight shows the handshake began.
  std::thread loop([&] { gate.loop->run_for(std::chrono::seconds(2)); });
  pollfd answered{gate.peer, POLLIN, 0};
  EXPECT_EQ(::poll(&answered, 1, 2'000), 1);
  ::shutdown(gate.peer, SHUT_RDWR);
  loop.join();
  ASSERT_TRUE(gate.passed->has_value());
  EXPECT_EQ(gate.shared->handshakes.taken(), 0u);
}

// A connection still waiting for a place at its request deadline is told
// so with an alert before it is closed; it once saw the connection close
// without a word.
TEST(TLSGate, AWaitThatOutlastsTheRequestIsToldSo) {
  Gate gate(std::chrono::milliseconds(300));
  std::thread loop([&] { gate.loop->run_for(std::chrono::seconds(5)); });
  pollfd answered{gate.peer, POLLIN, 0};
  EXPECT_EQ(::poll(&answered, 1, 5'000), 1);
  char reply[16];
  const ssize_t got = ::recv(gate.peer, reply, sizeof reply, 0);
  loop.join();
  EXPECT_EQ(std::string(reply, static_cast<std::size_t>(std::max<ssize_t>(got, 0))),
            std::string("\x15\x03\x03\x00\x02\x02\x50", 7));
  ASSERT_TRUE(gate.passed->has_value());
  EXPECT_FALSE(**gate.passed);
  EXPECT_EQ(gate.shared->handshakes.waiting(), 0u);
}

}  // namespace
}  // namespace dovel::kernel
