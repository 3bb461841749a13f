#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "support/Eventually.hpp"
#include "support/TestHttpClient.hpp"

namespace dovel::test {

// The ports the built Dovel listens on: for devices, and for the tools.
inline constexpr int fixedDevicePort = 8443;
inline constexpr int fixedAdminPort = 8444;

// The room the built Dovel gets to come up and listen once launched: a
// sanitized build beside a whole test run on a busy machine takes longer
// than the usual 20 s.
inline constexpr std::chrono::seconds programStart{120};

// Whether this process could listen on `port` on every interface, as Dovel does.
inline bool mayListen(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

// The programs (name and pid) that listen on `port`, as far as this user
// may see them in /proc.
inline std::string listenersOf(int port) {
  std::set<std::string> inodes;
  for (const auto* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream lines(table);
    std::string line;
    std::getline(lines, line);  // the heading
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, skipped, inode;
      fields >> slot >> local >> remote >> state;
      for (int n = 0; n < 5; ++n) fields >> skipped;  // queues, timers, retransmits, uid, time-out
      fields >> inode;
      const auto colon = local.rfind(':');
      if (state == "0A" && colon != std::string::npos && std::stoi(local.substr(colon + 1), nullptr, 16) == port) {
        inodes.insert("socket:[" + inode + "]");
      }
    }
  }
  std::string found;
  std::error_code ignored;
  try {
    for (const auto& process : std::filesystem::directory_iterator("/proc", ignored)) {
      const auto pid = process.path().filename().string();
      if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
      for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", ignored)) {
        if (!inodes.contains(std::filesystem::read_symlink(fd.path(), ignored).string())) continue;
        std::string name;
        std::getline(std::ifstream(process.path() / "comm"), name);
        found += (found.empty() ? "" : ", ") + name + " (pid " + pid + ")";
        break;
      }
    }
  } catch (const std::filesystem::filesystem_error&) {
    // A process that went while it was read: what was found stands.
  }
  return found.empty() ? "a program this user cannot see" : found;
}

// Success when the fixed ports are free, as they always are in a network
// of the test's own (Tests/support/run-isolated); otherwise what holds them.
inline ::testing::AssertionResult fixedPortsFree() {
  for (const int port : {fixedDevicePort, fixedAdminPort}) {
    if (mayListen(port)) continue;
    return ::testing::AssertionFailure()
           << "port " << port << " is taken by " << listenersOf(port)
           << ", and this test starts Dovel on the fixed ports " << fixedDevicePort << " and " << fixedAdminPort
           << ": quit that program while the tests run, or run them where this user may make network namespaces "
              "(Tests/support/run-isolated then gives each a network of its own)";
  }
  return ::testing::AssertionSuccess();
}

// A port held by another listener for the life of the object, on every interface.
class OccupiedPort {
 public:
  OccupiedPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 1);
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  OccupiedPort(const OccupiedPort&) = delete;
  OccupiedPort& operator=(const OccupiedPort&) = delete;
  ~OccupiedPort() { ::close(fd_); }
  [[nodiscard]] int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Whether something accepts connections on the loopback port.
inline bool accepts(int port) { return TestConnection::open(static_cast<std::uint16_t>(port)) != nullptr; }

// Waits, within a bound, until nothing listens on the port any more.
inline bool closesSoon(int port) {
  return eventually([port] { return !accepts(port); });
}

}  // namespace dovel::test
