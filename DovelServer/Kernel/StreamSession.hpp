#pragma once

// Kernel-internal: answers that outlive one handler call (streamed bodies,
// deferred answers, WebSockets), for both plain and TLS connections.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <chrono>
#include <functional>

#include "DovelServer/Kernel/HttpSession.hpp"
#include "DovelServer/Kernel/TLSStream.hpp"

namespace dovel::kernel {

using PlainStream = boost::beast::tcp_stream;
using Clock = std::chrono::steady_clock;

// A coroutine's wait on its connection's loop that anything may cut short.
struct Waiter {
  explicit Waiter(const boost::asio::any_io_executor& executor) : timer(executor) {}

  // Returns at once when woken since the last wait.
  boost::asio::awaitable<void> wait(Clock::time_point until = Clock::time_point::max());
  // The connection's loop only. A wake before the wait begins is kept for it.
  void wake() {
    woken = true;
    timer.cancel();
  }
  // News for the coroutine: `takeNews` handles it while `takingNews`, when
  // it can; otherwise the coroutine wakes.
  void news() {
    if (!takingNews || !takeNews()) wake();
  }

  boost::asio::steady_timer timer;
  bool woken = false;
  bool peerGone = false;  // the reading side ended
  bool done = false;      // the writing side ended
  std::function<bool()> takeNews;
  bool takingNews = false;  // set by the coroutine only while it waits, so what takeNews refers to lives
};

// For readers that wait long (a WebSocket's, a stream's) without holding a
// buffer: read what is already here until would_block, then wait until the
// peer sends more. The wait fails when the peer left or the wait was cut short.
boost::asio::awaitable<boost::system::error_code> awaitReadable(PlainStream& stream);
boost::asio::awaitable<boost::system::error_code> awaitReadable(TLSStream& stream);
std::size_t readNow(PlainStream& stream, boost::asio::mutable_buffer target, boost::system::error_code& error);
std::size_t readNow(TLSStream& stream, boost::asio::mutable_buffer target, boost::system::error_code& error);

// Room for one readNow on this thread; its bytes must be used before the
// coroutine waits again.
boost::asio::mutable_buffer loopScratch();

// Tells `waiter` of news (see Waiter::news) from any thread, while it lives.
std::function<void()> remoteWaker(const std::shared_ptr<SessionShared>& shared, const std::shared_ptr<Waiter>& waiter);

// Waits, on the connection's event loop, until the deferred answer is
// resolved. Nothing when the connection on `socket` ended (the peer reset
// it, or it was closed here) before the answer's work began: the answer is
// abandoned then, its work skipped, and the connection let go at once
// rather than held until an answer nobody reads is made. Once the work has
// begun, the answer is always waited for and returned. A peer that only
// closed its sending side after its request is waited for as any other.
template <class Socket>
boost::asio::awaitable<std::optional<HttpResponse>> awaitDeferred(DeferredResponse& deferred, Socket& socket,
                                                                  const std::shared_ptr<SessionShared>& shared,
                                                                  SessionControl& control);

// Writes the head of `response` (chunked), then its stream's chunks and
// keep-alives until the source finishes, a write fails, the peer leaves or
// the server stops; ends the body when the peer can still read it. Calls the
// source's `end` once. The connection is not reusable afterwards.
template <class Stream>
boost::asio::awaitable<void> writeStreamedResponse(Stream& stream, const HttpResponse& response, unsigned version,
                                                   const std::shared_ptr<SessionShared>& shared,
                                                   SessionControl& control);

// Answers the upgrade in `request` (a version-13 handshake; 400 otherwise)
// with no header beyond the protocol's own, then speaks WebSocket on
// `stream`: `leftover` holds bytes the peer sent after its request. Sends
// the channel's texts and hands it every inbound message until either side
// closes, the peer goes quiet past twice the ping interval or the server
// stops. Frames over 16,384 bytes and messages over 65,536 are refused;
// text is handed on without a UTF-8 check. Only the latest ping is answered
// and nothing more is read while a control frame waits to go out, so what a
// peer sends never piles up, and the channel's end and the closing time-out
// hold however fast it sends; the connection is closed by the channel's
// `closeBy`, whatever the peer sends or reads. Calls the channel's `end` once.
template <class Stream>
boost::asio::awaitable<void> serveWebSocket(Stream& stream,
                                            boost::beast::http::request<boost::beast::http::string_body> request,
                                            std::string leftover, std::shared_ptr<WebSocketChannel> channel,
                                            const std::shared_ptr<SessionShared>& shared, SessionControl& control);

}  // namespace dovel::kernel
