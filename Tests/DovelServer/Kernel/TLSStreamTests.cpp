#include "DovelServer/Kernel/TLSStream.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>

#include "DovelServer/Kernel/TLSServerContext.hpp"
#include "ServerTestSupport.hpp"

// The wait for a peer's whole ClientHello, on a loop the test runs itself,
// with the socket's wake-ups in the test's hands.

namespace dovel::kernel {
namespace {

namespace net = boost::asio;

// One accepted connection whose peer has sent the first `sent` bytes of a
// hello, and the stream's wait for the rest, begun.
struct HelloWait {
  explicit HelloWait(std::size_t sent) {
    auto leaf = test::makeCertificate("leaf");
    tls = makeServerTLSContext(TLSPem{leaf.certificatePEM, leaf.privateKeyPEM});
    net::ip::tcp::acceptor acceptor(loop, {net::ip::make_address("127.0.0.1"), 0});
    peer = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(acceptor.local_endpoint().port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(peer, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    LoopSocket accepted = acceptor.accept(loop.get_executor());
    server = accepted.native_handle();
    stream = std::make_unique<TLSStream>(std::move(accepted), tls->native_handle());
    send(hello.substr(0, sent));
    net::co_spawn(
        loop,
        [this]() -> net::awaitable<void> {
          auto [error] = co_await stream->async_wait_client_hello({}, net::as_tuple(net::use_awaitable));
          outcome = error;
        },
        net::detached);
    loop.poll();  // the first look
  }
  ~HelloWait() { ::close(peer); }

  void send(const std::string& bytes) {
    EXPECT_EQ(::send(peer, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    // Here once the server's socket counts them.
    for (int waited = 0; waited < 1'000 && queued() < sentSoFar + bytes.size(); ++waited) ::usleep(1'000);
    sentSoFar += bytes.size();
  }

  std::size_t queued() const {
    int count = 0;
    ::ioctl(server, FIONREAD, &count);
    return static_cast<std::size_t>(count);
  }

  // Wakes the waiting stream without a new byte, and keeps its socket
  // readable from then on, as the system does below the low-water mark when
  // the window is small or memory is under pressure.
  void wakeWithoutNews() const {
    const int one = 1;
    ::setsockopt(server, SOL_SOCKET, SO_RCVLOWAT, &one, sizeof one);
  }

  net::io_context loop{1};
  std::shared_ptr<net::ssl::context> tls;
  std::unique_ptr<TLSStream> stream;
  std::optional<boost::system::error_code> outcome;
  const std::string hello = test::clientHello();
  std::size_t sentSoFar = 0;
  int peer = -1;
  int server = -1;
};

// A wake-up that brings no new byte once closed the connection, so a hello
// whose second piece came after one (a readiness edge the first look had
// already used) was reset. It waits again, and the hello is served.
TEST(TLSStream, AWakeUpWithoutNewBytesWaitsForTheRestOfTheHello) {
  HelloWait wait(200);
  ASSERT_GT(wait.hello.size(), 200u);
  wait.wakeWithoutNews();
  wait.loop.run_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(wait.outcome.has_value());
  wait.send(wait.hello.substr(200));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!wait.outcome && std::chrono::steady_clock::now() < until)
    wait.loop.run_one_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(wait.outcome.has_value());
  EXPECT_FALSE(*wait.outcome) << wait.outcome->message();
}

// A socket that stays readable without news keeps no loop busy: wake-ups
// without a new byte are spaced by pauses that double, so a second of them
// costs a few dozen turns of the loop, not thousands.
TEST(TLSStream, WakeUpsWithoutNewBytesKeepNoLoopBusy) {
  HelloWait wait(200);
  wait.wakeWithoutNews();
  const std::size_t turns = wait.loop.run_for(std::chrono::seconds(1));
  EXPECT_LT(turns, 60u);
  EXPECT_FALSE(wait.outcome.has_value());
  // A peer that left is seen at the next look.
  ::shutdown(wait.peer, SHUT_WR);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!wait.outcome && std::chrono::steady_clock::now() < until)
    wait.loop.run_one_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(wait.outcome.has_value());
  EXPECT_EQ(*wait.outcome, net::error::eof);
}

}  // namespace
}  // namespace dovel::kernel
