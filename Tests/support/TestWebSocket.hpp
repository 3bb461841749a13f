#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace dovel::test {

// A blocking WebSocket client to 127.0.0.1, plain or TLS (any certificate).
// Reads give up after five seconds. Test-only.
class TestWebSocket {
 public:
  // Nothing when the connection or the upgrade fails.
  static std::unique_ptr<TestWebSocket> open(std::uint16_t port, bool tls = false,
                                             std::string_view target = "/control");
  ~TestWebSocket();

  bool sendText(std::string_view text);
  bool sendBinary(std::string_view bytes);
  // The next whole message; nothing when the connection ended or went quiet.
  std::optional<std::string> receive();
  // The close handshake.
  void close();
  // Ends the TCP connection without any handshake.
  void drop();

 private:
  struct Impl;
  explicit TestWebSocket(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace dovel::test
