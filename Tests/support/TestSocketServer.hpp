#pragma once

// A loopback server for tests of the device-side clients: each accepted
// connection (plain or TLS) runs a script on a thread of its own, which may
// speak raw HTTP (for event streams) or accept a WebSocket.

#include <sys/socket.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

namespace dovel::test {

struct TestMessage {
  bool binary = false;
  std::string data;
};

// One connection as a script sees it. Every call blocks; a broken
// connection shows as an empty result or a false.
class TestConnection {
 public:
  virtual ~TestConnection() = default;
  // The request head, up to and including the blank line.
  virtual std::string readHead() = 0;
  // The next `size` bytes after the head (a request body), or fewer when
  // the connection breaks.
  virtual std::string readBytes(std::size_t size) = 0;
  virtual bool write(const std::string& bytes) = 0;
  // What one read off the connection brings, past any framing; empty once
  // it breaks.
  virtual std::string readSome() = 0;
  // Accepts the upgrade request the client sends first.
  virtual bool acceptWebSocket() = 0;
  virtual bool sendText(const std::string& text) = 0;
  virtual bool sendBinary(const std::string& bytes) = 0;
  virtual std::optional<TestMessage> receive() = 0;
  // The close code the client sent, once `receive` has seen its close frame.
  std::optional<int> closeCode;
};

class TestSocketServer {
 public:
  using Script = std::function<void(TestConnection&)>;

  // With `certificate` and `key` (PEM files), connections speak TLS.
  explicit TestSocketServer(
      Script script, std::optional<std::pair<std::filesystem::path, std::filesystem::path>> tlsFiles = std::nullopt)
      : script_(std::move(script)), acceptor_(context_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
    if (tlsFiles) {
      tls_ = std::make_unique<boost::asio::ssl::context>(boost::asio::ssl::context::tls_server);
      tls_->use_certificate_chain_file(tlsFiles->first.string());
      tls_->use_private_key_file(tlsFiles->second.string(), boost::asio::ssl::context::pem);
    }
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this] { acceptLoop(); });
  }

  ~TestSocketServer() {
    stopping_ = true;
    // Wakes the blocked accept; closing alone does not.
    ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    thread_.join();
    std::lock_guard lock(mutex_);
    for (auto& worker : workers_) worker.join();
  }

  [[nodiscard]] int port() const { return port_; }
  [[nodiscard]] std::string baseURL(const std::string& scheme = "http") const {
    return scheme + "://127.0.0.1:" + std::to_string(port_);
  }
  [[nodiscard]] int connections() const { return connections_; }

 private:
  template <class Next>
  class Connection : public TestConnection {
   public:
    template <class... Args>
    explicit Connection(Args&&... args) : ws_(std::forward<Args>(args)...) {}

    Next& next() { return ws_.next_layer(); }

    std::string readHead() override {
      boost::system::error_code error;
      auto size = boost::asio::read_until(next(), boost::asio::dynamic_buffer(buffer_), "\r\n\r\n", error);
      if (error) return {};
      auto head = buffer_.substr(0, size);
      buffer_.erase(0, size);
      return head;
    }
    std::string readBytes(std::size_t size) override {
      boost::system::error_code error;
      if (buffer_.size() < size) {
        boost::asio::read(next(), boost::asio::dynamic_buffer(buffer_),
                          boost::asio::transfer_exactly(size - buffer_.size()), error);
      }
      auto bytes = buffer_.substr(0, size);
      buffer_.erase(0, bytes.size());
      return bytes;
    }
    bool write(const std::string& bytes) override {
      boost::system::error_code error;
      boost::asio::write(next(), boost::asio::buffer(bytes), error);
      return !error;
    }
    std::string readSome() override {
      std::string bytes(64 * 1024, '\0');
      boost::system::error_code error;
      bytes.resize(next().read_some(boost::asio::buffer(bytes), error));
      return bytes;
    }
    bool acceptWebSocket() override {
      boost::system::error_code error;
      ws_.accept(error);
      return !error;
    }
    bool sendText(const std::string& text) override { return send(false, text); }
    bool sendBinary(const std::string& bytes) override { return send(true, bytes); }
    std::optional<TestMessage> receive() override {
      boost::beast::flat_buffer buffer;
      boost::system::error_code error;
      ws_.read(buffer, error);
      if (error) {
        if (error == boost::beast::websocket::error::closed) closeCode = ws_.reason().code;
        return std::nullopt;
      }
      return TestMessage{ws_.got_binary(), boost::beast::buffers_to_string(buffer.data())};
    }

   private:
    bool send(bool binary, const std::string& data) {
      boost::system::error_code error;
      ws_.binary(binary);
      ws_.write(boost::asio::buffer(data), error);
      return !error;
    }

    boost::beast::websocket::stream<Next> ws_;
    std::string buffer_;
  };

  void acceptLoop() {
    while (!stopping_) {
      boost::asio::ip::tcp::socket socket(context_);
      boost::system::error_code error;
      acceptor_.accept(socket, error);
      if (error) return;
      ++connections_;
      std::lock_guard lock(mutex_);
      workers_.emplace_back([this, socket = std::move(socket)]() mutable { serve(std::move(socket)); });
    }
  }

  void serve(boost::asio::ip::tcp::socket socket) {
    if (!tls_) {
      Connection<boost::asio::ip::tcp::socket> connection(std::move(socket));
      script_(connection);
      return;
    }
    Connection<boost::asio::ssl::stream<boost::asio::ip::tcp::socket>> connection(std::move(socket), *tls_);
    boost::system::error_code error;
    connection.next().handshake(boost::asio::ssl::stream_base::server, error);
    if (!error) script_(connection);
  }

  Script script_;
  boost::asio::io_context context_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::unique_ptr<boost::asio::ssl::context> tls_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::thread> workers_;
};

}  // namespace dovel::test
