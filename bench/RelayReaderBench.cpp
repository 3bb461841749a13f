// How many frames without a session a second the relay uplink's reader
// takes off its link, beside the rate at which the same link hands those
// frames to a reader that only receives them. A relay of our own on
// loopback writes the whole flood as fast as the socket takes it; each
// frame's answer (or, for the line, its arrival) is counted.
//
//   bench-relay-reader [--frames N]
//
// Prints one JSON object: for each kind of frame, the uplink's and the
// line's frames a second.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <random>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "DovelKit/Crypto/DataEncoding.hpp"
#include "DovelKit/JSON/RecordCoding.hpp"
#include "DovelKit/Net/WebSocketTransport.hpp"
#include "DovelKit/Relay/RelayE2EHandshake.hpp"
#include "DovelKit/Relay/RelayE2EMessages.hpp"
#include "DovelServer/Relay/RelayUplink.hpp"
#include "support/FrameForge.hpp"

namespace {

using namespace dovel;
using Clock = std::chrono::steady_clock;

const std::string kSecret = "bench-relay-reader-secret-0123456789abcdef";
// The only device id for which tokenFor in throughUplink returns a token.
const std::string kPairedDevice = "paired-device";

// One server-side WebSocket text frame (unmasked).
void appendTextFrame(std::string& out, std::string_view payload) {
  // 0x81 is a final text frame; server frames carry no mask, and a length of 300 is written as
  // 126, 0x01, 0x2C.
  out.push_back(static_cast<char>(0x81));
  if (payload.size() < 126) {
    out.push_back(static_cast<char>(payload.size()));
  } else if (payload.size() < 65536) {
    out.push_back(static_cast<char>(126));
    out.push_back(static_cast<char>(payload.size() >> 8));
    out.push_back(static_cast<char>(payload.size() & 0xff));
  } else {
    out.push_back(static_cast<char>(127));
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>((payload.size() >> shift) & 0xff));
  }
  out.append(payload);
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a closed peer return an error here instead of raising SIGPIPE; a zero or
    // negative result ends the write.
    const auto written = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

std::string acceptKey(const std::string& key) {
  // The accept value of RFC 6455: the SHA-1 of the client key joined with the fixed GUID, in
  // base64.
  const std::string joined = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(joined.data(), joined.size(), digest, &size, EVP_sha1(), nullptr);
  return base64EncodedString(Bytes(digest, digest + size));
}

// A relay that takes one WebSocket on loopback and counts the messages it
// reads back whose text starts with one of the given beginnings.
class FloodRelay {
 public:
  // The port is left zero, so the kernel picks a free one, which getsockname reads back.
  FloodRelay() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 4);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  // Shutdown first makes the reader's recv return so the join can finish; the socket is closed
  // only after.
  ~FloodRelay() {
    if (peer_ >= 0) ::shutdown(peer_, SHUT_RDWR);
    if (reader_.joinable()) reader_.join();
    if (peer_ >= 0) ::close(peer_);
    ::close(listener_);
  }

  [[nodiscard]] std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Takes the WebSocket and greets it as a relay does.
  bool accept() {
    // Takes one connection only.
    peer_ = ::accept(listener_, nullptr, nullptr);
    if (peer_ < 0) return false;
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const auto got = ::recv(peer_, buffer, sizeof buffer, 0);
      if (got <= 0) return false;
      request.append(buffer, static_cast<std::size_t>(got));
    }
    const auto at = request.find("Sec-WebSocket-Key: ");
    if (at == std::string::npos) return false;
    // 19 is the length of "Sec-WebSocket-Key: "; the key runs to the end of its line.
    const auto key = request.substr(at + 19, request.find("\r\n", at) - at - 19);
    std::string reply =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: " +
        acceptKey(key) + "\r\n\r\n";
    // The greeting goes out in the same write as the 101 reply.
    appendTextFrame(reply, R"({"t":"hello"})");
    if (!writeAll(peer_, reply)) return false;
    reader_ = std::thread([this] { readAnswers(); });
    return true;
  }

  bool send(std::string_view bytes) { return writeAll(peer_, bytes); }
  [[nodiscard]] std::size_t answers() const { return answers_.load(std::memory_order_relaxed); }

 private:
  // Client frames are masked; only the start of each text is unmasked.
  void readAnswers() {
    std::string unread;
    std::vector<char> buffer(1 << 20);
    while (true) {
      const auto got = ::recv(peer_, buffer.data(), buffer.size(), 0);
      if (got <= 0) return;
      unread.append(buffer.data(), static_cast<std::size_t>(got));
      std::size_t at = 0;
      // Six bytes are the smallest masked frame: two header bytes and the four-byte mask.
      while (unread.size() - at >= 6) {
        const auto byte = [&](std::size_t n) { return static_cast<unsigned char>(unread[at + n]); };
        std::size_t length = byte(1) & 0x7f;
        std::size_t header = 2;
        if (length == 126) {
          if (unread.size() - at < 4) break;
          length = (std::size_t{byte(2)} << 8) | byte(3);
          header = 4;
        } else if (length == 127) {
          if (unread.size() - at < 10) break;
          length = 0;
          for (std::size_t n = 0; n < 8; ++n) length = (length << 8) | byte(2 + n);
          header = 10;
        }
        // Waits until the whole frame, mask and payload included, has arrived; a partial frame
        // stays in unread.
        if (unread.size() - at < header + 4 + length) break;
        const char* mask = unread.data() + at + header;
        const char* payload = mask + 4;
        // At most eight payload bytes are unmasked, byte n with mask byte n % 4; an answer
        // beginning {"t":"end" yields {"t":"en.
        char start[8] = {};
        for (std::size_t n = 0; n < std::min<std::size_t>(length, sizeof start); ++n)
          start[n] = payload[n] ^ mask[n % 4];
        // One answer per flood frame ends with "end" or "close".
        if ((byte(0) & 0x0f) == 1 &&
            (std::memcmp(start, R"({"t":"en)", 8) == 0 || std::memcmp(start, R"({"t":"cl)", 8) == 0)) {
          answers_.fetch_add(1, std::memory_order_relaxed);
        }
        at += header + 4 + length;
      }
      unread.erase(0, at);
    }
  }

  int listener_ = -1;
  int peer_ = -1;
  int port_ = 0;
  std::thread reader_;
  // Relaxed order suffices: the count is only polled, and it guards no other data.
  std::atomic<std::size_t> answers_ = 0;
};

std::string helloBody(const std::string& deviceId) {
  const auto keys = RelayE2E::X25519KeyPair::generate();
  // A fresh X25519 key per call, with 64 '0' characters as the last field; the JSON is sent in
  // base64.
  RelayE2E::Hello hello{1, deviceId, base64EncodedString(keys.publicKey()), std::string(64, '0')};
  return base64EncodedString(bytesOf(encodeJSON(hello).value()));
}

std::string sealedWithoutSession() {
  RelayE2E::SessionId session{};
  RelayE2E::Key key{};
  // Seed 7 gives the same session id on every run; the key is all zeros.
  std::mt19937 random(7);
  for (auto& byte : session) byte = static_cast<std::uint8_t>(random());
  const auto frame = RelayE2E::FrameForge::seal(RelayE2E::FrameType::req, session, 1, 0, Bytes(64, 0x5a), key);
  return base64EncodedString(frame.encoded());
}

// The flood: `count` frames of one kind, each on a stream id of its own.
std::string flood(const std::string& kind, std::size_t count) {
  // Every frame of a kind shares this tail and differs only in its id, from 1 to count.
  std::string rest;
  if (kind == "sealed") {
    rest = R"(,"path":"/e2e","body":")" + sealedWithoutSession() + R"("})";
  } else if (kind == "hello-unknown") {
    rest = R"(,"path":"/e2e/handshake","body":")" + helloBody("not-paired") + R"("})";
  } else if (kind == "hello-bad-mac") {
    rest = R"(,"path":"/e2e/handshake","body":")" + helloBody(kPairedDevice) + R"("})";
  }
  std::string out;
  for (std::size_t n = 1; n <= count; ++n) {
    const auto id = std::to_string(n);
    if (kind == "frame-unknown") {
      appendTextFrame(out, R"({"t":"frame","id":)" + id + R"(,"body":"AAAA"})");
    } else {
      appendTextFrame(out, R"({"t":"req","id":)" + id + rest);
    }
  }
  return out;
}

double seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// The uplink's reader: frames a second until each has its answer.
double throughUplink(const std::string& bytes, std::size_t count) {
  FloodRelay relay;
  std::atomic<bool> greeted = false;
  auto made = RelayUplink::create(relay.url(), kSecret, 1, std::nullopt,
                                  {.tokenFor = [](std::string_view device) -> std::optional<std::string> {
                                    if (device == kPairedDevice) return std::string("paired-device-token");
                                    return std::nullopt;
                                  }},
                                  [&](bool connected) { greeted = connected; });
  if (!made) return 0;
  auto uplink = std::move(*made);
  std::jthread loop([&](std::stop_token stop) { uplink->connectLoop(stop); });
  if (!relay.accept()) return 0;
  while (!greeted) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const auto began = Clock::now();
  // The writer runs beside the counting loop, and its jthread joins when the function returns.
  std::jthread writer([&] { relay.send(bytes); });
  // After 120 s the rate is taken from the answers counted so far.
  const auto deadline = began + std::chrono::seconds(120);
  while (relay.answers() < count && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  const auto took = seconds(Clock::now() - began);
  const auto answered = relay.answers();
  loop.request_stop();
  return static_cast<double>(answered) / took;
}

// A reader that only receives: frames a second until it has them all.
double throughLine(const std::string& bytes, std::size_t count) {
  FloodRelay relay;
  WebSocketOptions options;
  auto socket = WebSocketConnection::start(
      "ws://127.0.0.1:" + relay.url().substr(relay.url().rfind(':') + 1) + "/uplink", std::move(options));
  if (!relay.accept()) return 0;
  // The greeting is read before the clock starts and is not counted.
  if (!socket->receive()) return 0;  // the greeting
  const auto began = Clock::now();
  std::jthread writer([&] { relay.send(bytes); });
  std::size_t received = 0;
  while (received < count && socket->receive()) ++received;
  const auto took = seconds(Clock::now() - began);
  socket->interrupt();
  return static_cast<double>(received) / took;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t count = 100'000;
  std::vector<std::string> kinds = {"sealed", "hello-unknown", "hello-bad-mac", "frame-unknown"};
  // Options come in pairs; a trailing odd argument and unknown options are ignored.
  for (int n = 1; n + 1 < argc; n += 2) {
    const std::string option = argv[n];
    if (option == "--frames") count = std::stoul(argv[n + 1]);
    // Replaces the list with the one named kind.
    if (option == "--kind") kinds = {argv[n + 1]};
  }
  std::cout << "{";
  const char* separator = "";
  for (const auto& kind : kinds) {
    const auto bytes = flood(kind, count);
    // Both readers take the same bytes, the line first, then the uplink.
    const double line = throughLine(bytes, count);
    const double uplink = throughUplink(bytes, count);
    std::cout << separator << '"' << kind << R"(":{"uplink":)" << uplink << R"(,"line":)" << line << "}";
    separator = ",";
  }
  std::cout << "}\n";
  return 0;
}
