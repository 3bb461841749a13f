// The server side of a WebSocket after the upgrade: our own framing over the
// connection's stream, so that the answer names no server, frames over the
// listener's limit are refused and text reaches the channel unchecked (the
// channel refuses what it cannot read, as it refuses any bad message).
#include <algorithm>
#include <array>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include "DovelKit/Net/NetAliases.hpp"
#include "DovelServer/Http/WebSocketFrames.hpp"
#include "DovelServer/Kernel/StreamSession.hpp"

namespace dovel::kernel {

using namespace net::experimental::awaitable_operators;

namespace {

constexpr std::size_t kMaxFrame = 16'384;
constexpr std::size_t kMaxMessage = 65'536;
constexpr std::size_t kKeptFrameBuffer = 4'096;

// The 101 answer to a version-13 upgrade that carries its key; nothing else.
std::optional<http::response<http::empty_body>> switchingAnswer(const http::request<http::string_body>& request) {
  const auto key = request[http::field::sec_websocket_key];
  if (key.empty() || request[http::field::sec_websocket_version] != "13") return std::nullopt;
  http::response<http::empty_body> answer{http::status::switching_protocols, request.version()};
  answer.set(http::field::upgrade, "websocket");
  answer.set(http::field::connection, "Upgrade");
  answer.set(http::field::sec_websocket_accept, webSocketAcceptKey(key));
  return answer;
}

// The state the reader and the writer of one WebSocket share; both run on
// the connection's loop. At most one control frame of each kind waits, so
// whatever a peer sends, what waits to go out stays this small.
struct Conversation {
  std::optional<std::string> pong;     // answers the latest ping: a newer one replaces it
  bool pingDue = false;                // ours, to a quiet peer
  std::optional<std::uint16_t> close;  // ours, once decided; nothing else goes out after it
  bool closeWritten = false;
  bool closeReceived = false;  // or the peer's frames failed: no reply is awaited
  Clock::time_point lastHeard = Clock::now();
  std::optional<Clock::time_point> pingSentAt;

  bool closing() const { return close.has_value(); }
  bool controlWaiting() const { return pong || pingDue || (close && !closeWritten); }

  void sendClose(std::uint16_t code) {
    if (!close) close = code;
  }

  // The next control frame to write: the pong, our ping, then our close.
  std::optional<std::string> takeControl() {
    if (pong) {
      auto frame = webSocketFrame(WebSocketOpcode::pong, *pong);
      pong.reset();
      return frame;
    }
    if (pingDue) {
      pingDue = false;
      return webSocketFrame(WebSocketOpcode::ping, {});
    }
    if (close && !closeWritten) {
      closeWritten = true;
      return webSocketCloseFrame(*close);
    }
    return std::nullopt;
  }
};

}  // namespace

template <class Stream>
net::awaitable<void> serveWebSocket(Stream& stream, http::request<http::string_body> request, std::string leftover,
                                    std::shared_ptr<WebSocketChannel> channel,
                                    const std::shared_ptr<SessionShared>& shared, SessionControl& control) {
  const auto& timeouts = shared->timeouts;
  auto& tcpStream = beast::get_lowest_layer(stream);
  // Every write of ours is bounded: a peer that stops reading is cut off,
  // at the latest when the channel wants the connection closed.
  auto writeTime = [&]() -> Clock::duration {
    Clock::duration time = timeouts.write;
    if (auto closeBy = channel->closeBy()) time = std::clamp(*closeBy - Clock::now(), Clock::duration::zero(), time);
    return time;
  };
  auto writeBytes = [&](const std::string& bytes) -> net::awaitable<bool> {
    tcpStream.expires_after(writeTime());
    auto [ec, n] = co_await net::async_write(stream, net::buffer(bytes), kTuple);
    tcpStream.expires_never();
    co_return !ec;
  };
  // Sends what a send made while the writer waited left in the stream.
  auto flushUnsent = [&]() -> net::awaitable<bool> {
    tcpStream.expires_after(writeTime());
    auto [ec, n] = co_await stream.async_write_some(net::const_buffer(), kTuple);
    tcpStream.expires_never();
    co_return !ec;
  };

  auto answer = switchingAnswer(request);
  if (!answer) {
    const auto why =
        HttpResponse::text(400, "A WebSocket upgrade takes Sec-WebSocket-Version 13 and a Sec-WebSocket-Key.");
    http::response<http::string_body> refusal{http::status::bad_request, request.version()};
    refusal.set(http::field::sec_websocket_version, "13");
    refusal.set(http::field::content_type, why.header("Content-Type").value_or(""));
    refusal.body() = why.body;
    refusal.prepare_payload();
    refusal.keep_alive(false);
    tcpStream.expires_after(writeTime());
    co_await http::async_write(stream, refusal, kTuple);
    channel->end();
    co_return;
  }
  tcpStream.expires_after(writeTime());
  auto [handshakeError, handshakeBytes] = co_await http::async_write(stream, *answer, kTuple);
  tcpStream.expires_never();
  if (handshakeError) {
    channel->end();
    co_return;
  }

  auto waiter = std::make_shared<Waiter>(control.executor);
  control.wake = [waiter] { waiter->wake(); };
  // Built once: every wait for news hands the channel a handle to it, one
  // small allocation instead of a new waker for each of a broadcast's messages.
  const auto sharedWaker = std::make_shared<const std::function<void()>>(remoteWaker(shared, waiter));
  auto wakeOnNews = [&sharedWaker] { return std::function<void()>([waker = sharedWaker] { (*waker)(); }); };
  WebSocketReader frames(kMaxFrame, kMaxMessage);
  Conversation talk;
  std::vector<WebSocketEvent> events;

  auto take = [&](std::string_view bytes) {
    events.clear();
    frames.feed(bytes, events);
    for (auto& event : events) {
      switch (event.kind) {
        case WebSocketEvent::Kind::message:
          if (!talk.closing()) channel->received(std::move(event.payload), event.binary);
          break;
        case WebSocketEvent::Kind::ping:
          if (!talk.closing()) talk.pong = std::move(event.payload);
          break;
        case WebSocketEvent::Kind::pong:
          break;
        case WebSocketEvent::Kind::close:
          talk.closeReceived = true;
          talk.sendClose(static_cast<std::uint16_t>(WebSocketClose::normal));
          break;
        case WebSocketEvent::Kind::failure:
          talk.closeReceived = true;
          talk.sendClose(event.code);
          break;
      }
    }
  };
  take(leftover);

  // Stops the reader while control frames wait, so that a peer's pings wait
  // on their pongs instead of piling up.
  Waiter controlWritten(control.executor);

  std::string outgoing;  // framed in place, message after message
  auto frameText = [&](const std::string& text) {
    outgoing.clear();
    appendWebSocketMessage(outgoing, false, text, kMaxFrame);
  };
  auto releaseLargeFrame = [&] {
    if (outgoing.capacity() > kKeptFrameBuffer) outgoing = std::string();  // idle channels stay small
  };

  // While the writer waits for news, texts that are ready go out from here,
  // on the connection's loop, without resuming it: a broadcast to many
  // channels then costs each one little more than its send. Anything else
  // (a control frame, the end, a send the socket did not take whole) wakes
  // the writer.
  waiter->takeNews = [&]() -> bool {
    if constexpr (std::is_same_v<Stream, TLSStream>) {
      if (talk.closing() || talk.controlWaiting() || control.stopping || waiter->peerGone) return false;
      while (auto text = channel->tryNext()) {
        frameText(**text);
        boost::system::error_code ignored;  // the writer's next write meets it
        const bool sent = stream.write_now(net::buffer(outgoing), ignored);
        releaseLargeFrame();
        if (!sent) return false;
      }
      if (channel->isFinished()) return false;
      channel->notifyWhenReady(wakeOnNews());
      return true;
    } else {
      return false;
    }
  };

  // One writer: control frames first, then the channel's texts in order.
  // The deadlines are looked at on every turn, whatever the peer sends.
  auto writer = [&]() -> net::awaitable<void> {
    const auto ping = timeouts.webSocketPing;
    std::optional<Clock::time_point> closeWrittenAt;
    std::optional<Clock::time_point> closeDeadline;
    while (!waiter->peerGone) {
      const auto now = Clock::now();
      const auto closeBy = channel->closeBy();
      if (closeBy && now >= *closeBy) break;
      if (!talk.closing()) {
        if (control.stopping || channel->isFinished()) {
          talk.sendClose(
              static_cast<std::uint16_t>(control.stopping ? WebSocketClose::goingAway : WebSocketClose::normal));
        } else if (now >= talk.lastHeard + 2 * ping) {
          break;  // quiet peers are pinged after `ping`, and dropped after twice that
        }
      }
      if (talk.closeWritten) {
        // Our close is out: wait for the peer's, within the close time-out.
        if (talk.closeReceived) break;
        if (!closeWrittenAt) closeWrittenAt = now;
        // A stop shortens the wait, also for a close that went out before it.
        const auto answerTime = control.stopping ? std::min(timeouts.webSocketClose, timeouts.webSocketCloseOnStop)
                                                 : timeouts.webSocketClose;
        closeDeadline = std::min(*closeWrittenAt + answerTime, closeBy.value_or(Clock::time_point::max()));
        if (now >= *closeDeadline) break;
      }
      if (auto frame = talk.takeControl()) {
        if (!co_await writeBytes(*frame)) break;
        controlWritten.wake();
        continue;
      }
      if (talk.closing()) {
        co_await waiter->wait(*closeDeadline);
        continue;
      }
      if (auto text = channel->tryNext()) {
        frameText(**text);
        const bool written = co_await writeBytes(outgoing);
        releaseLargeFrame();
        if (!written) break;
        continue;
      }
      if constexpr (std::is_same_v<Stream, TLSStream>) {
        if (stream.has_unsent()) {
          if (!co_await flushUnsent()) break;
          continue;
        }
      }
      const bool pinged = talk.pingSentAt && *talk.pingSentAt >= talk.lastHeard;
      if (!pinged && now >= talk.lastHeard + ping) {
        talk.pingDue = true;
        talk.pingSentAt = now;
        continue;
      }
      auto until = talk.lastHeard + (pinged ? 2 * ping : ping);
      if (auto wake = channel->wakeAt()) until = std::min(until, *wake);
      if (closeBy) until = std::min(until, *closeBy);
      channel->notifyWhenReady(wakeOnNews());
      waiter->takingNews = true;
      co_await waiter->wait(until);
      waiter->takingNews = false;
    }
    waiter->done = true;
    controlWritten.wake();
    tcpStream.close();  // ends the reader's wait
  };

  // Holds no buffer while the peer is quiet, as most channels are.
  auto reader = [&]() -> net::awaitable<void> {
    std::size_t sinceYield = 0;
    while (!waiter->done) {
      if (talk.controlWaiting()) {
        co_await controlWritten.wait();
        continue;
      }
      boost::system::error_code ec;
      const auto scratch = loopScratch();
      const std::size_t n = readNow(stream, scratch, ec);
      if (ec == net::error::would_block) {
        if (co_await awaitReadable(stream)) break;
        continue;
      }
      if (ec) break;
      talk.lastHeard = Clock::now();
      take(std::string_view(static_cast<const char*>(scratch.data()), n));
      waiter->wake();
      // A peer that sends without pause must not keep the loop from others.
      if ((sinceYield += n) >= 64 * 1024) {
        sinceYield = 0;
        co_await net::post(stream.get_executor(), net::use_awaitable);
      }
    }
    waiter->peerGone = true;
    waiter->wake();
  };

  co_await (writer() && reader());
  control.wake = nullptr;
  channel->end();
}

template net::awaitable<void> serveWebSocket<PlainStream>(PlainStream&, http::request<http::string_body>, std::string,
                                                          std::shared_ptr<WebSocketChannel>,
                                                          const std::shared_ptr<SessionShared>&, SessionControl&);
template net::awaitable<void> serveWebSocket<TLSStream>(TLSStream&, http::request<http::string_body>, std::string,
                                                        std::shared_ptr<WebSocketChannel>,
                                                        const std::shared_ptr<SessionShared>&, SessionControl&);

}  // namespace dovel::kernel
