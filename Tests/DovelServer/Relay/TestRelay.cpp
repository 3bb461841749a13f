/*
 * Runs a loopback relay for tests. A hub connects a WebSocket uplink at "/uplink" with a bearer
 * secret, and every other HTTP request or WebSocket on the port becomes JSON frames ("req",
 * "open", "frame", "close", "cancel") sent down that uplink, each tagged with a stream id. Frames
 * the hub sends back are recorded, and those whose id matches an open Stream are queued there,
 * waking the coroutine that awaits it. All coroutines run on one I/O thread started by the
 * constructor; public methods post work onto it, and the getters copy counters and logs under the
 * mutex. Behaviour flags make the uplink misbehave on purpose: close at once, stall, read raw
 * bytes, read slowly, or count socket reads.
 */
#include "TestRelay.hpp"

#include <array>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/json.hpp>

#include "DovelKit/Crypto/DataEncoding.hpp"

namespace dovel::test {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace json = boost::json;
using tcp = net::ip::tcp;

namespace {
// Errors come back as tuple elements instead of exceptions, so each await checks its own error.
constexpr auto kTuple = net::as_tuple(net::use_awaitable);
using WebSocket = websocket::stream<beast::tcp_stream>;

// The suspended coroutines hold the relay; shutting the context down destroys
// them, which a stopped context alone never does.
struct RelayContext : net::io_context {
  using net::io_context::io_context;
  using net::io_context::shutdown;
};
}  // namespace

// All below runs on the relay's one I/O thread, except the recorded logs,
// which `mutex` guards.
struct TestRelay::Impl : std::enable_shared_from_this<TestRelay::Impl> {
  // Bytes for an uplink: a text message, or raw bytes past the framing.
  struct Outgoing {
    // The uplink at the time of queueing; the write goes to this socket even if a newer uplink has
    // replaced it since.
    std::shared_ptr<WebSocket> ws;
    std::string bytes;
    // When set, the bytes go straight to the TCP socket, past the WebSocket framing.
    bool raw = false;
  };

  // Frames from the hub for one device stream.
  struct Stream {
    explicit Stream(net::io_context& context) : wake(context) {}
    std::deque<json::object> frames;
    // Set to never expire, so a wait on it ends only when it is cancelled.
    net::steady_timer wake;
    bool gone = false;  // the uplink ended

    // Frames queued before the uplink ended are still handed out; nullopt comes only once the
    // stream is gone and empty.
    net::awaitable<std::optional<json::object>> next() {
      while (frames.empty() && !gone) {
        // Resetting the expiry also ends any earlier wait; the loop re-checks, since the wake may
        // come with no frame and the stream not gone.
        wake.expires_at(net::steady_timer::time_point::max());
        co_await wake.async_wait(kTuple);
      }
      if (frames.empty()) co_return std::nullopt;
      auto frame = std::move(frames.front());
      frames.pop_front();
      co_return frame;
    }
  };

  // Port 0 lets the OS pick a free loopback port, which port() reads back.
  Impl(std::string secret, Behaviour behaviour)
      : secret(std::move(secret)), behaviour(behaviour), acceptor(context, {net::ip::make_address("127.0.0.1"), 0}) {
    // Accepted sockets take the listener's buffer size. A slow reader's is
    // small, as behind a slow line, so that the hub's writes wait on what
    // it reads, not on what its buffer takes.
    if (behaviour.stallFirstUplink) acceptor.set_option(net::socket_base::receive_buffer_size(4096));
    // With both flags set, this later, larger size wins.
    if (behaviour.readBytesPerSecond != 0) acceptor.set_option(net::socket_base::receive_buffer_size(16 * 1024));
  }

  // Needs the Impl already owned by a shared_ptr for shared_from_this; the thread's raw `this`
  // stays valid because the destructor joins it.
  void start() {
    net::co_spawn(context, accept(shared_from_this()), net::detached);
    thread = std::thread([this] { context.run(); });
  }

  void record(std::vector<std::string>& log, const std::string& text) {
    std::lock_guard lock(mutex);
    log.push_back(text);
  }

  // The unused shared_ptr keeps the relay alive while the coroutine is suspended. Any accept error
  // ends the loop.
  net::awaitable<void> accept(std::shared_ptr<Impl>) {
    while (true) {
      auto [error, socket] = co_await acceptor.async_accept(kTuple);
      if (error) co_return;
      net::co_spawn(context, serve(beast::tcp_stream(std::move(socket))), net::detached);
    }
  }

  // The part of a device path after "/<hub id>".
  static std::string relayedPath(std::string_view target) {
    // For "/hub1/api?q=1" the slash at 5 gives "/api?q=1"; "/hub1" or "/" give "".
    if (target.size() < 2) return {};
    auto slash = target.find('/', 1);
    return slash == target.npos ? std::string() : std::string(target.substr(slash));
  }

  // One request per connection: each branch ends the connection when it is done.
  net::awaitable<void> serve(beast::tcp_stream stream) {
    auto self = shared_from_this();
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    auto [error, size] = co_await http::async_read(stream, buffer, request, kTuple);
    if (error) co_return;
    if (websocket::is_upgrade(request)) {
      if (request.target() == "/uplink") co_return co_await serveUplink(std::move(stream), std::move(request));
      co_return co_await serveControl(std::move(stream), std::move(request));
    }
    co_await serveRequest(stream, request);
  }

  // Counted before the check, so refused attempts count too; the count picks out the first uplink
  // for the stall and raw behaviours.
  net::awaitable<void> serveUplink(beast::tcp_stream stream, http::request<http::string_body> request) {
    {
      std::lock_guard lock(mutex);
      ++connections;
    }
    // Exact match only; anything else gets a 401 and no upgrade.
    if (request[http::field::authorization] != "Bearer " + secret) {
      {
        std::lock_guard lock(mutex);
        ++refused;
      }
      http::response<http::string_body> refusal{http::status::unauthorized, request.version()};
      refusal.keep_alive(false);
      refusal.prepare_payload();
      co_await http::async_write(stream, refusal, kTuple);
      co_return;
    }
    auto ws = std::make_shared<WebSocket>(std::move(stream));
    auto [error] = co_await ws->async_accept(request, kTuple);
    if (error) co_return;
    if (behaviour.dropAtOnce) {
      co_await ws->async_close(websocket::close_code::normal, kTuple);
      co_return;
    }
    // The newest uplink takes over; the frame parser's leftover bytes belong to the old one and
    // are dropped.
    uplink = ws;
    unread.clear();
    if (behaviour.greet) toUplink(R"({"t":"hello"})");
    // Never reads, so with the small receive buffer the hub's writes back up; the socket stays the
    // uplink.
    if (behaviour.stallFirstUplink && connections == 1) {
      net::steady_timer never(context, net::steady_timer::time_point::max());
      co_await never.async_wait(kTuple);
      co_return;
    }
    const bool raw = behaviour.rawFirstUplink && connections == 1;
    // Counts bytes straight off the socket, past the WebSocket parser, until the socket fails; the
    // message loop is skipped.
    if (raw) co_await readRaw(beast::get_lowest_layer(*ws).socket());
    while (!raw) {
      while (readsHeld) co_await readsReleased.async_wait(kTuple);
      beast::flat_buffer buffer;
      auto readError = co_await readMessage(*ws, buffer);
      if (readError) break;
      auto text = beast::buffers_to_string(buffer.data());
      {
        std::lock_guard lock(mutex);
        hubSent.push_back(text);
        // How many socket reads had been done when this message was complete.
        if (behaviour.noteReads) hubSentReads.push_back(socketReads);
      }
      // One-shot: extracting removes the entry, so the replies go only on the first exact match of
      // the text.
      if (auto answer = answers.extract(text)) {
        for (const auto& reply : answer.mapped()) toUplink(reply);
      }
      boost::system::error_code parseError;
      auto value = json::parse(text, parseError);
      // Non-JSON messages and those without "id" are only recorded.
      if (parseError || !value.is_object() || !value.as_object().contains("id")) continue;
      auto id = value.as_object().at("id").to_number<std::int64_t>();
      if (auto found = streams.find(id); found != streams.end()) {
        found->second->frames.push_back(value.as_object());
        // If no one is waiting the cancel does nothing, but the queued frame makes the next next()
        // return at once.
        found->second->wake.cancel();
      }
    }
    {
      std::lock_guard lock(mutex);
      // Taken whichever way the read ended, not only on a close frame.
      hubCloseCode = ws->reason().code;
    }
    // A newer uplink is left in place, but every open stream is ended either way.
    if (uplink == ws) uplink.reset();
    for (auto& [id, waiting] : streams) {
      waiting->gone = true;
      waiting->wake.cancel();
    }
  }

  // One whole message, at the set rate when there is one.
  net::awaitable<beast::error_code> readMessage(WebSocket& ws, beast::flat_buffer& buffer) {
    // noteReads takes precedence, then the plain read; only the rate-limited path below heeds
    // pauseReading.
    if (behaviour.noteReads) co_return co_await readNoted(beast::get_lowest_layer(ws).socket(), buffer);
    if (behaviour.readBytesPerSecond == 0) {
      auto [error, size] = co_await ws.async_read(buffer, kTuple);
      co_return error;
    }
    // Reads at most 16 KiB per step, then sleeps size / rate: 16384 bytes at 8192 bytes/s sleep
    // 2,000,000 µs, i.e. 2 s.
    constexpr std::size_t step = 16 * 1024;
    net::steady_timer pause(context);
    do {
      // In short steps, so that a pause cut short takes effect soon.
      while (resumeAt > std::chrono::steady_clock::now()) {
        pause.expires_at(std::min(resumeAt, std::chrono::steady_clock::now() + std::chrono::milliseconds(50)));
        co_await pause.async_wait(kTuple);
      }
      auto [error, size] = co_await ws.async_read_some(buffer, step, kTuple);
      if (error) co_return error;
      // The buffer keeps growing across steps until the whole message is in.
      pause.expires_after(std::chrono::microseconds(size * 1'000'000 / behaviour.readBytesPerSecond));
      co_await pause.async_wait(kTuple);
    } while (!ws.is_message_done());
    co_return beast::error_code{};
  }

  // One whole message taken apart from the raw bytes, counting the reads;
  // control frames are skipped and a close ends the uplink.
  net::awaitable<beast::error_code> readNoted(tcp::socket& socket, beast::flat_buffer& buffer) {
    // Kept outside the loop so fragments split across socket reads still join.
    std::string message;
    while (true) {
      while (auto frame = takeFrame()) {
        const auto [opcode, fin, payload] = *frame;
        // A close frame ends the uplink without being answered; pings and pongs are dropped
        // unanswered.
        if (opcode == 8) co_return net::error::eof;
        if (opcode >= 8) continue;
        message += payload;
        if (!fin) continue;
        net::buffer_copy(buffer.prepare(message.size()), net::buffer(message));
        buffer.commit(message.size());
        co_return beast::error_code{};
      }
      std::array<char, 64 * 1024> bytes;
      auto [error, size] = co_await socket.async_read_some(net::buffer(bytes), kTuple);
      if (error) co_return error;
      unread.append(bytes.data(), size);
      std::lock_guard lock(mutex);
      // The lock is released at the end of each pass of the loop.
      ++socketReads;
    }
  }

  // The next whole frame the hub sent (masked, as a client's): its opcode,
  // whether it ends its message, and its payload.
  std::optional<std::tuple<int, bool, std::string>> takeFrame() {
    // Header: byte 0 holds FIN (0x80) and opcode (low 4 bits), byte 1 the length in its low 7
    // bits, where 126 or 127 mean a 2- or 8-byte big-endian length follows; then a 4-byte mask
    // key, then the payload.
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(unread[at]); };
    if (unread.size() < 2) return std::nullopt;
    std::size_t length = byte(1) & 0x7f;
    std::size_t at = 2;
    const std::size_t extra = length == 126 ? 2 : length == 127 ? 8 : 0;
    if (unread.size() < at + extra) return std::nullopt;
    if (extra != 0) {
      length = 0;
      // For bytes 0xFE 0x01 0x00: 126 means 2 extra bytes giving 256, the mask starts at 4, the
      // payload at 8, and the frame needs 264 bytes.
      for (std::size_t n = 0; n < extra; ++n) length = (length << 8) | byte(at + n);
      at += extra;
    }
    // An incomplete frame consumes nothing; more bytes are read and the parse starts over.
    if (unread.size() < at + 4 + length) return std::nullopt;
    std::string payload = unread.substr(at + 4, length);
    // Each payload byte is XORed with the mask byte at its index modulo 4.
    for (std::size_t n = 0; n < length; ++n) payload[n] = static_cast<char>(payload[n] ^ unread[at + n % 4]);
    std::tuple<int, bool, std::string> frame{byte(0) & 0x0f, (byte(0) & 0x80) != 0, std::move(payload)};
    unread.erase(0, at + 4 + length);
    return frame;
  }

  net::awaitable<void> readRaw(tcp::socket& socket) {
    std::array<char, 4096> bytes;
    while (true) {
      auto [error, size] = co_await socket.async_read_some(net::buffer(bytes), kTuple);
      if (error) co_return;
      std::lock_guard lock(mutex);
      rawBytes += size;
    }
  }

  void toUplink(std::string text) {
    // With no uplink the text is dropped and not recorded.
    if (!uplink) return;
    // Recorded at queue time, so the log may hold messages not yet written.
    record(hubReceived, text);
    queueForUplink({uplink, std::move(text), false});
  }

  void queueForUplink(Outgoing message) {
    outgoing.push_back(std::move(message));
    // A drain is spawned only when none is marked as writing; drain sets the mark itself once it
    // starts.
    if (!writing) net::co_spawn(context, drain(shared_from_this()), net::detached);
  }

  net::awaitable<void> drain(std::shared_ptr<Impl>) {
    writing = true;
    while (!outgoing.empty()) {
      auto [ws, bytes, raw] = std::move(outgoing.front());
      outgoing.pop_front();
      // Write errors are not checked; the queue goes on in order.
      if (raw) {
        co_await net::async_write(beast::get_lowest_layer(*ws).socket(), net::buffer(bytes), kTuple);
        continue;
      }
      ws->text(true);
      co_await ws->async_write(net::buffer(bytes), kTuple);
    }
    writing = false;
  }

  std::pair<std::int64_t, std::shared_ptr<Stream>> openStream() {
    auto id = nextId++;
    auto stream = std::make_shared<Stream>(context);
    // With no uplink the stream starts out gone, so its first next() yields nullopt and the caller
    // gives up at once.
    if (!uplink) stream->gone = true;
    streams[id] = stream;
    return {id, stream};
  }

  static std::string frameText(json::object frame) { return json::serialize(frame); }

  net::awaitable<void> serveRequest(beast::tcp_stream& stream, const http::request<http::string_body>& request) {
    // Ids count up from 1 and are never reused.
    auto [id, waiting] = openStream();
    json::object req{{"t", "req"},
                     {"id", id},
                     {"method", std::string(request.method_string())},
                     {"path", relayedPath(request.target())},
                     {"body", base64EncodedString(bytesOf(request.body()))}};
    toUplink(frameText(req));
    auto head = co_await waiting->next();
    // No uplink, an ended uplink, or a first frame other than "head" all give the client a 502.
    if (!head || head->at("t") != "head") {
      http::response<http::string_body> failed{http::status::bad_gateway, request.version()};
      failed.keep_alive(false);
      failed.prepare_payload();
      co_await http::async_write(stream, failed, kTuple);
      streams.erase(id);
      co_return;
    }
    http::response<http::empty_body> response{static_cast<http::status>(head->at("status").to_number<int>()),
                                              request.version()};
    for (const auto& [name, value] : head->at("headers").as_object()) response.set(name, value.as_string());
    // Chunked and not kept alive, since the hub's body length is not known up front.
    response.chunked(true);
    response.keep_alive(false);
    http::response_serializer<http::empty_body> serializer{response};
    auto [headError, headSize] = co_await http::async_write_header(stream, serializer, kTuple);
    bool broken = static_cast<bool>(headError);
    while (!broken) {
      auto frame = co_await waiting->next();
      // An ended uplink also lands here, so the response is finished as if complete.
      if (!frame || frame->at("t") == "end") break;
      if (frame->at("t") != "chunk") continue;
      auto bytes = bytesFromBase64(frame->at("body").as_string());
      std::string data = bytes ? textOf(*bytes) : std::string();
      auto [chunkError, chunkSize] = co_await net::async_write(stream, http::make_chunk(net::buffer(data)), kTuple);
      broken = static_cast<bool>(chunkError);
    }
    // A failed client write tells the hub to stop; otherwise the terminating chunk is sent.
    if (broken) {
      toUplink(frameText({{"t", "cancel"}, {"id", id}}));
    } else {
      co_await net::async_write(stream, http::make_chunk_last(), kTuple);
    }
    streams.erase(id);
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
  }

  // The device's handshake is accepted before the hub is asked, so a refusal arrives as a
  // policy_error close.
  net::awaitable<void> serveControl(beast::tcp_stream stream, http::request<http::string_body> request) {
    auto ws = std::make_shared<WebSocket>(std::move(stream));
    auto [acceptError] = co_await ws->async_accept(request, kTuple);
    if (acceptError) co_return;
    auto [id, waiting] = openStream();
    toUplink(frameText({{"t", "open"}, {"id", id}, {"path", relayedPath(request.target())}}));
    auto answer = co_await waiting->next();
    if (!answer || answer->at("t") != "opened") {
      co_await ws->async_close(websocket::close_code::policy_error, kTuple);
      streams.erase(id);
      co_return;
    }
    // Hub to device, until the hub closes or the uplink ends. `self` only
    // keeps the relay alive while the coroutine runs.
    net::co_spawn(
        context,
        []([[maybe_unused]] std::shared_ptr<Impl> self, std::shared_ptr<WebSocket> ws,
           std::shared_ptr<Stream> waiting) -> net::awaitable<void> {
          while (true) {
            auto frame = co_await waiting->next();
            // On the hub's "close", an ended uplink, or a failed write, the device gets a
            // going_away close.
            if (!frame || frame->at("t") == "close") break;
            if (frame->at("t") != "frame") continue;
            auto bytes = bytesFromBase64(frame->at("body").as_string());
            if (!bytes) continue;
            std::string data = textOf(*bytes);
            ws->binary(true);
            auto [error, size] = co_await ws->async_write(net::buffer(data), kTuple);
            if (error) break;
          }
          co_await ws->async_close(websocket::close_code::going_away, kTuple);
        }(shared_from_this(), ws, waiting),
        net::detached);
    // Device to hub, until the device goes.
    while (true) {
      beast::flat_buffer buffer;
      auto [error, size] = co_await ws->async_read(buffer, kTuple);
      if (error) break;
      toUplink(frameText({{"t", "frame"},
                          {"id", id},
                          {"body", base64EncodedString(bytesOf(beast::buffers_to_string(buffer.data())))}}));
    }
    // Sent even after the hub's own "close"; the wake ends the other coroutine if it is still
    // waiting.
    toUplink(frameText({{"t", "close"}, {"id", id}}));
    waiting->gone = true;
    waiting->wake.cancel();
    streams.erase(id);
  }

  const std::string secret;
  const Behaviour behaviour;
  // Declared before the acceptor and timer so it is built before them; the hint of 1 matches the
  // one thread.
  RelayContext context{1};
  tcp::acceptor acceptor;
  std::thread thread;

  // I/O thread only.
  std::shared_ptr<WebSocket> uplink;
  std::deque<Outgoing> outgoing;
  std::chrono::steady_clock::time_point resumeAt;  // of the uplink's reads
  bool readsHeld = false;
  net::steady_timer readsReleased{context, net::steady_timer::time_point::max()};  // cancelled to wake
  bool writing = false;
  std::map<std::int64_t, std::shared_ptr<Stream>> streams;
  std::map<std::string, std::vector<std::string>> answers;  // see answerOnce
  std::int64_t nextId = 1;
  std::string unread;  // with noteReads: bytes read and not yet taken apart

  mutable std::mutex mutex;
  // State below is protected by mutex.
  int connections = 0;
  int refused = 0;
  // From the latest uplink to end.
  int hubCloseCode = 0;
  std::size_t rawBytes = 0;
  std::vector<std::string> hubSent;
  std::vector<std::size_t> hubSentReads;  // with noteReads, one per hubSent
  std::size_t socketReads = 0;
  std::vector<std::string> hubReceived;
};

// Starts the I/O thread at once, so the port is listening when the constructor returns.
TestRelay::TestRelay(std::string secret, Behaviour behaviour)
    : impl_(std::make_shared<Impl>(std::move(secret), behaviour)) {
  impl_->start();
}

// Stop, then join, then shutdown: destroying the suspended coroutines drops the shared_ptrs they
// hold to Impl, which stopping alone leaves in place.
TestRelay::~TestRelay() {
  impl_->context.stop();
  impl_->thread.join();
  impl_->context.shutdown();
}

int TestRelay::port() const { return impl_->acceptor.local_endpoint().port(); }
std::string TestRelay::baseURL() const { return "http://127.0.0.1:" + std::to_string(port()); }

int TestRelay::uplinkConnections() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->connections;
}

int TestRelay::refusedUplinks() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->refused;
}

int TestRelay::lastHubCloseCode() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->hubCloseCode;
}

std::size_t TestRelay::rawBytesFromHub() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->rawBytes;
}

std::vector<std::string> TestRelay::fromHub() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->hubSent;
}

std::size_t TestRelay::fromHubCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->hubSent.size();
}

std::vector<std::size_t> TestRelay::readsFromHub() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->hubSentReads;
}

std::vector<std::string> TestRelay::toHub() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->hubReceived;
}

void TestRelay::sendToHub(const std::string& text) {
  // Posted so the uplink is only touched on the I/O thread; the captured impl_ keeps it alive
  // until the handler runs. Sent before any uplink, the text is lost.
  net::post(impl_->context, [impl = impl_, text] { impl->toUplink(text); });
}

void TestRelay::sendToHub(const std::vector<std::string>& texts) {
  // All texts are queued in one handler, so nothing else is queued between them.
  net::post(impl_->context, [impl = impl_, texts] {
    for (const auto& text : texts) impl->toUplink(text);
  });
}

void TestRelay::sendRawToHub(const std::string& bytes) {
  net::post(impl_->context, [impl = impl_, bytes] {
    // Not recorded in the log of what the hub was sent.
    if (impl->uplink) impl->queueForUplink({impl->uplink, bytes, true});
  });
}

void TestRelay::pauseReading(std::chrono::milliseconds pause) {
  // Takes effect only with readBytesPerSecond set and noteReads off; a shorter pause cuts a longer
  // one short within 50 ms.
  net::post(impl_->context, [impl = impl_, pause] { impl->resumeAt = std::chrono::steady_clock::now() + pause; });
}

// Holds between whole messages; a message already being read finishes.
void TestRelay::holdReads() {
  net::post(impl_->context, [impl = impl_] { impl->readsHeld = true; });
}

void TestRelay::releaseReads() {
  net::post(impl_->context, [impl = impl_] {
    impl->readsHeld = false;
    impl->readsReleased.cancel();
  });
}

// Replaces any answer already set for the same text.
void TestRelay::answerOnce(const std::string& fromHub, std::vector<std::string> answer) {
  net::post(impl_->context, [impl = impl_, fromHub, answer = std::move(answer)]() mutable {
    impl->answers[fromHub] = std::move(answer);
  });
}

void TestRelay::dropUplink() {
  net::post(impl_->context, [impl = impl_] {
    if (!impl->uplink) return;
    beast::error_code ignored;
    // Closes the TCP socket with no close frame; the uplink's read then fails, which ends its
    // streams and clears the uplink.
    beast::get_lowest_layer(*impl->uplink).socket().close(ignored);
  });
}

}  // namespace dovel::test
