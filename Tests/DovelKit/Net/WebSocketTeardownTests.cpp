#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "DovelKit/Net/WebSocketTransport.hpp"
#include "support/Eventually.hpp"

namespace dovel {
namespace {

using namespace std::chrono_literals;

std::size_t entriesInFolder(const char* folder) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
  return count;
}

std::size_t processThreads() { return entriesInFolder("/proc/self/task"); }
std::size_t processDescriptors() { return entriesInFolder("/proc/self/fd"); }

// A loopback port: listening without ever accepting (the kernel completes
// the TCP handshake and then nothing answers), or bound and not listening
// (every connection is refused). No thread of this process serves it.
class UnansweredPort {
 public:
  explicit UnansweredPort(bool listening) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    if (listening) {
      EXPECT_EQ(::listen(fd_, 4096), 0);
    }
    socklen_t size = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  ~UnansweredPort() { ::close(fd_); }
  UnansweredPort(const UnansweredPort&) = delete;
  UnansweredPort& operator=(const UnansweredPort&) = delete;

  [[nodiscard]] int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

std::string pinNothingMatches() { return std::string(64, '0'); }

// Destroyed while it resolves, connects, shakes hands over TLS or waits for
// the upgrade's answer, a connection gives back its threads and descriptors
// at once: none may wait in a context nobody runs any more.
TEST(WebSocketConnectionTeardown, DestroyedWhileOpeningItLeavesNoThreadOrDescriptor) {
  const UnansweredPort silent(true);
  const UnansweredPort absent(false);
  const auto silentPort = std::to_string(silent.port());
  const auto absentPort = std::to_string(absent.port());
  struct Case {
    const char* name;
    std::string url;
  };
  const Case cases[] = {
      {"silent peer, ws", "ws://127.0.0.1:" + silentPort + "/control"},
      {"silent peer, wss", "wss://127.0.0.1:" + silentPort + "/control"},
      {"absent peer, ws", "ws://127.0.0.1:" + absentPort + "/control"},
      {"absent peer, wss", "wss://127.0.0.1:" + absentPort + "/control"},
      {"silent peer by name, ws", "ws://localhost:" + silentPort + "/control"},
      {"silent peer by name, wss", "wss://localhost:" + silentPort + "/control"},
  };
  const std::chrono::microseconds delays[] = {0us, 200us, 5ms};
  constexpr int connectionsPerDelay = 40;

  const auto threadsBefore = processThreads();
  const auto descriptorsBefore = processDescriptors();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto delay : delays) {
      SCOPED_TRACE(delay.count());
      for (int i = 0; i < connectionsPerDelay; ++i) {
        WebSocketOptions options;
        options.pinning = PinnedCertDelegate(pinNothingMatches());
        auto connection = WebSocketConnection::start(c.url, std::move(options));
        if (delay > 0us) std::this_thread::sleep_for(delay);
        connection.reset();
      }
      ASSERT_TRUE(test::eventually([&] { return processThreads() <= threadsBefore; }))
          << processThreads() << " threads, " << threadsBefore << " before";
      ASSERT_TRUE(test::eventually([&] { return processDescriptors() <= descriptorsBefore; }))
          << processDescriptors() << " descriptors, " << descriptorsBefore << " before";
    }
  }
}

// Interrupted at any step of its open, a connection that is kept lets go
// of its socket at once and goes no further: its reader hears of the stop
// long before the open's own deadline (a minute).
TEST(WebSocketConnectionTeardown, InterruptedWhileOpeningItGoesNoFurther) {
  const UnansweredPort silent(true);
  const std::chrono::microseconds delays[] = {0us, 200us, 5ms};
  for (const std::string url : {"ws://127.0.0.1:", "wss://127.0.0.1:", "wss://localhost:"}) {
    SCOPED_TRACE(url);
    for (const auto delay : delays) {
      SCOPED_TRACE(delay.count());
      WebSocketOptions options;
      options.pinning = PinnedCertDelegate(pinNothingMatches());
      auto connection = WebSocketConnection::start(url + std::to_string(silent.port()), std::move(options));
      if (delay > 0us) std::this_thread::sleep_for(delay);
      connection->interrupt();
      auto received = std::async(std::launch::async, [&] { return connection->receive(); });
      ASSERT_EQ(received.wait_for(20s), std::future_status::ready);
      auto outcome = received.get();
      ASSERT_FALSE(outcome);
      EXPECT_EQ(outcome.error().kind, TransportErrorKind::cancelled);
    }
  }
}

// The honest case beside it: a connection to the same kind of address that
// is kept and read from still reports what happened to its open.
TEST(WebSocketConnectionTeardown, AConnectionKeptWhileOpeningStillReportsItsOutcome) {
  const UnansweredPort absent(false);
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    auto connection = WebSocketConnection::start("ws://" + host + ":" + std::to_string(absent.port()), {});
    auto received = connection->receive();
    ASSERT_FALSE(received);
    EXPECT_EQ(received.error().kind, TransportErrorKind::cannotConnect);
  }
}

}  // namespace
}  // namespace dovel
