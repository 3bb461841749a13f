#include "support/TestWebSocket.hpp"

#include <sys/socket.h>
#include <sys/time.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <variant>

namespace dovel::test {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

struct TestWebSocket::Impl {
  net::io_context ioc;
  net::ssl::context tlsContext{net::ssl::context::tls_client};
  std::unique_ptr<websocket::stream<tcp::socket>> plain;
  std::unique_ptr<websocket::stream<beast::ssl_stream<tcp::socket>>> tls;

  template <class F>
  auto visit(F f) {
    return plain ? f(*plain) : f(*tls);
  }
  tcp::socket& socket() { return plain ? plain->next_layer() : beast::get_lowest_layer(*tls); }
};

TestWebSocket::TestWebSocket(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TestWebSocket::~TestWebSocket() = default;

std::unique_ptr<TestWebSocket> TestWebSocket::open(std::uint16_t port, bool tls, std::string_view target) {
  auto impl = std::make_unique<Impl>();
  try {
    tcp::socket socket(impl->ioc);
    socket.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    timeval timeout{5, 0};
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (tls) {
      impl->tlsContext.set_verify_mode(net::ssl::verify_none);
      impl->tls =
          std::make_unique<websocket::stream<beast::ssl_stream<tcp::socket>>>(std::move(socket), impl->tlsContext);
      impl->tls->next_layer().handshake(net::ssl::stream_base::client);
      impl->tls->handshake("127.0.0.1", std::string(target));
    } else {
      impl->plain = std::make_unique<websocket::stream<tcp::socket>>(std::move(socket));
      impl->plain->handshake("127.0.0.1", std::string(target));
    }
  } catch (const std::exception&) {
    return nullptr;
  }
  return std::unique_ptr<TestWebSocket>(new TestWebSocket(std::move(impl)));
}

namespace {

template <class Socket>
bool writeMessage(Socket& ws, std::string_view bytes, bool binary) {
  beast::error_code ec;
  ws.binary(binary);
  ws.write(net::buffer(bytes), ec);
  return !ec;
}

}  // namespace

bool TestWebSocket::sendText(std::string_view text) {
  return impl_->visit([&](auto& ws) { return writeMessage(ws, text, false); });
}

bool TestWebSocket::sendBinary(std::string_view bytes) {
  return impl_->visit([&](auto& ws) { return writeMessage(ws, bytes, true); });
}

std::optional<std::string> TestWebSocket::receive() {
  return impl_->visit([&](auto& ws) -> std::optional<std::string> {
    beast::flat_buffer buffer;
    beast::error_code ec;
    ws.read(buffer, ec);
    if (ec) return std::nullopt;
    return beast::buffers_to_string(buffer.data());
  });
}

void TestWebSocket::close() {
  impl_->visit([&](auto& ws) {
    beast::error_code ec;
    ws.close(websocket::close_code::normal, ec);
    return 0;
  });
}

void TestWebSocket::drop() {
  beast::error_code ec;
  impl_->socket().close(ec);
}

}  // namespace dovel::test
