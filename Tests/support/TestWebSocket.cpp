/*
 * Speaks the client side of the WebSocket protocol by hand over a TestConnection. open sends an
 * upgrade request with a random key and checks the server's 101 answer against the expected accept
 * value. sendText and sendBinary then split messages into masked frames through Impl::writeMessage
 * and Impl::writeFrame. receive reassembles fragments from Impl::readFrame while answering pings
 * and close frames, and close sends a normal-closure frame and waits for the server's. Every read
 * shares the five-second timeout set in open, after which the read counts as the connection's end.
 */
#include "support/TestWebSocket.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cstddef>

#include "support/TestHttpClient.hpp"

// The frames are written by hand over the test connection, so no second unit
// compiles Beast's client WebSocket stream.
namespace dovel::test {

namespace {

// Opcodes as the WebSocket protocol numbers them; the pong opcode, 0xA, is written inline in
// receive.
constexpr std::uint8_t kContinuation = 0x0;
constexpr std::uint8_t kText = 0x1;
constexpr std::uint8_t kBinary = 0x2;
constexpr std::uint8_t kClose = 0x8;
constexpr std::uint8_t kPing = 0x9;
// Longer messages go out in fragments of this size, as common clients send them.
constexpr std::size_t kFragmentSize = 4096;
constexpr std::uint16_t kNormalClosure = 1000;

// Standard base64 through OpenSSL. The string is sized to the padded output, 4 characters per
// started group of 3 bytes, so a 16-byte nonce gives 24 characters and a 20-byte SHA-1 digest
// gives 28.
std::string base64(const unsigned char* bytes, std::size_t size) {
  std::string text(4 * ((size + 2) / 3), '\0');
  EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes, static_cast<int>(size));
  return text;
}

// The Sec-WebSocket-Accept that a server owes for `key`.
std::string acceptFor(const std::string& key) {
  // The key joined with the protocol's fixed GUID, hashed with SHA-1 and base64-encoded, is the
  // value a conforming server must echo back.
  std::string input = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  EVP_Digest(input.data(), input.size(), digest.data(), &size, EVP_sha1(), nullptr);
  return base64(digest.data(), size);
}

}  // namespace

// Owns the connection that frames are written to and read from once the upgrade has succeeded.
struct TestWebSocket::Impl {
  std::unique_ptr<TestConnection> connection;

  // One masked frame, as every client frame is.
  bool writeFrame(std::uint8_t opcode, bool final, std::string_view payload) {
    std::string frame;
    // First byte: the FIN bit (0x80) on the last frame of a message, with the opcode in the low
    // bits.
    frame += static_cast<char>((final ? 0x80 : 0x00) | opcode);
    // The second byte always carries the mask bit. Lengths under 126 fit in its low seven bits;
    // lengths up to 0xffff follow as two big-endian bytes after the marker 126; larger ones follow
    // as eight bytes after 127. A 300-byte payload gives 0xFE, then 0x01 0x2C.
    if (payload.size() < 126) {
      frame += static_cast<char>(0x80 | payload.size());
    } else if (payload.size() <= 0xffff) {
      frame += static_cast<char>(0x80 | 126);
      for (int shift = 8; shift >= 0; shift -= 8) frame += static_cast<char>((payload.size() >> shift) & 0xff);
    } else {
      frame += static_cast<char>(0x80 | 127);
      for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((payload.size() >> shift) & 0xff);
    }
    std::array<unsigned char, 4> mask{};
    // A fresh random mask for each frame, sent after the length and XORed over the payload,
    // cycling through its four bytes.
    RAND_bytes(mask.data(), static_cast<int>(mask.size()));
    frame.append(reinterpret_cast<const char*>(mask.data()), mask.size());
    for (std::size_t i = 0; i < payload.size(); ++i) frame += static_cast<char>(payload[i] ^ mask[i % 4]);
    return connection->send(frame);
  }

  // Cuts the message into kFragmentSize pieces. The first frame keeps the given opcode, later ones
  // use continuation, and only the last has FIN, so 10000 bytes go out as 4096, 4096 and 1808. The
  // do-while sends an empty message as one empty final frame.
  bool writeMessage(std::uint8_t opcode, std::string_view bytes) {
    do {
      auto piece = bytes.substr(0, kFragmentSize);
      bytes.remove_prefix(piece.size());
      if (!writeFrame(opcode, bytes.empty(), piece)) return false;
      opcode = kContinuation;
    } while (!bytes.empty());
    return true;
  }

  bool writeClose(std::uint16_t code) {
    // The close payload is only the status code, big-endian.
    const char payload[] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xff)};
    return writeFrame(kClose, true, std::string_view(payload, sizeof payload));
  }

  // The next frame's header bits and payload; nothing when the connection ends.
  std::optional<std::pair<std::uint8_t, std::string>> readFrame() {
    // Server frames come unmasked, so a frame is these two bytes, any extended length and the
    // payload, with no mask key to read. Each read ends early once the five-second timeout passes.
    auto head = connection->readBytes(2);
    if (!head) return std::nullopt;
    auto first = static_cast<std::uint8_t>((*head)[0]);
    std::uint64_t length = static_cast<std::uint8_t>((*head)[1]) & 0x7f;
    if (length >= 126) {
      auto extended = connection->readBytes(length == 126 ? 2 : 8);
      if (!extended) return std::nullopt;
      length = 0;
      // The 2 or 8 extended bytes build the length big-endian.
      for (char byte : *extended) length = (length << 8) | static_cast<std::uint8_t>(byte);
    }
    auto payload = connection->readBytes(static_cast<std::size_t>(length));
    if (!payload) return std::nullopt;
    return std::pair{first, std::move(*payload)};
  }
};

TestWebSocket::TestWebSocket(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TestWebSocket::~TestWebSocket() = default;

// Returns null when any step fails: the connection, the send, a missing or non-101 answer, or an
// accept value that does not match the key.
std::unique_ptr<TestWebSocket> TestWebSocket::open(std::uint16_t port, bool tls, std::string_view target) {
  auto impl = std::make_unique<Impl>();
  impl->connection = TestConnection::open(port, tls);
  if (!impl->connection) return nullptr;
  impl->connection->setReadTimeout(std::chrono::seconds(5));
  std::array<unsigned char, 16> nonce{};
  RAND_bytes(nonce.data(), static_cast<int>(nonce.size()));
  auto key = base64(nonce.data(), nonce.size());
  auto request = requestText("GET", target,
                             {{"Upgrade", "websocket"},
                              {"Connection", "Upgrade"},
                              {"Sec-WebSocket-Key", key},
                              {"Sec-WebSocket-Version", "13"}});
  if (!impl->connection->send(request)) return nullptr;
  auto response = impl->connection->readResponse();
  if (!response || response->status != 101 || response->header("Sec-WebSocket-Accept") != acceptFor(key)) {
    return nullptr;
  }
  // The constructor is private, so std::make_unique cannot reach it.
  return std::unique_ptr<TestWebSocket>(new TestWebSocket(std::move(impl)));
}

bool TestWebSocket::sendText(std::string_view text) { return impl_->writeMessage(kText, text); }

bool TestWebSocket::sendBinary(std::string_view bytes) { return impl_->writeMessage(kBinary, bytes); }

std::optional<std::string> TestWebSocket::receive() {
  std::string message;
  // Frames accumulate until one carries FIN. Control frames may arrive between fragments and are
  // handled without ending the message.
  while (auto frame = impl_->readFrame()) {
    auto [bits, payload] = std::move(*frame);
    std::uint8_t opcode = bits & 0x0f;
    if (opcode == kClose) {
      // Answers the close as the protocol asks; the message never comes.
      impl_->writeFrame(kClose, true, payload.substr(0, 2));
      return std::nullopt;
    }
    if (opcode == kPing) {
      // A ping is answered with a pong (0xA) carrying the same payload; a failed write ends the
      // receive.
      if (!impl_->writeFrame(0xA, true, payload)) return std::nullopt;
      continue;
    }
    if (opcode != kText && opcode != kBinary && opcode != kContinuation) continue;  // a pong
    message += payload;
    if (bits & 0x80) return message;
  }
  return std::nullopt;
}

void TestWebSocket::close() {
  // When the close frame cannot be sent, nothing is waited for.
  if (!impl_->writeClose(kNormalClosure)) return;
  // Waits for the server's close frame, skipping what was still on its way.
  while (auto frame = impl_->readFrame()) {
    if ((frame->first & 0x0f) == kClose) return;
  }
}

// Ends the TCP connection without sending a close frame.
void TestWebSocket::drop() { impl_->connection->drop(); }

}  // namespace dovel::test
