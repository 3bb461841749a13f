#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/Eventually.hpp"
#include "support/TestHttpClient.hpp"

namespace dovel::test {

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
