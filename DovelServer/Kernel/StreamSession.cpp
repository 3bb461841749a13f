#include "DovelServer/Kernel/StreamSession.hpp"

#include <poll.h>

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/chunk_encode.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/write.hpp>

#include "DovelKit/Net/NetAliases.hpp"

namespace dovel::kernel {

using namespace net::experimental::awaitable_operators;

net::awaitable<void> Waiter::wait(Clock::time_point until) {
  if (!woken) {
    timer.expires_at(until);
    co_await timer.async_wait(kTuple);
  }
  woken = false;
}

net::awaitable<boost::system::error_code> awaitReadable(PlainStream& stream) {
  auto [ec] = co_await stream.socket().async_wait(tcp::socket::wait_read, kTuple);
  co_return ec;
}

net::awaitable<boost::system::error_code> awaitReadable(TLSStream& stream) {
  auto [ec] = co_await stream.async_wait_readable(kTuple);
  co_return ec;
}

std::size_t readNow(PlainStream& stream, net::mutable_buffer target, boost::system::error_code& error) {
  stream.socket().non_blocking(true, error);
  return error ? 0 : stream.socket().read_some(target, error);
}

std::size_t readNow(TLSStream& stream, net::mutable_buffer target, boost::system::error_code& error) {
  return stream.read_some(target, error);
}

net::mutable_buffer loopScratch() {
  thread_local std::array<char, 16 * 1024> scratch;
  return net::buffer(scratch);
}

std::function<void()> remoteWaker(const std::shared_ptr<SessionShared>& shared, const std::shared_ptr<Waiter>& waiter) {
  std::weak_ptr<Waiter> weak = waiter;
  return remoteWake(shared, waiter->timer.get_executor(), [weak] {
    if (auto alive = weak.lock()) alive->news();
  });
}

std::function<void()> remoteWake(std::shared_ptr<SessionShared> shared, net::any_io_executor executor,
                                 std::function<void()> wake) {
  return [shared = std::move(shared), executor = std::move(executor), wake = std::move(wake)] {
    // The broadcasters wake a loop's connections from that loop: no post, no shared lock.
    if (runsOnThisThread(executor)) return wake();
    std::lock_guard lock(shared->mutex);
    if (!shared->loopGone) net::post(executor, wake);
  };
}

namespace {

// Whether the connection to the peer failed (it was reset) or was closed
// here. A peer that only closed its sending side is still there: a client
// may do so once its request is sent, and read the answer.
template <class Socket>
bool connectionEnded(Socket& socket) {
  if (!socket.is_open()) return true;
  pollfd peer{socket.native_handle(), 0, 0};
  return ::poll(&peer, 1, 0) != 0 && (peer.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Wakes `waiter` with peerGone once the connection to the peer ended; each
// wait ends at the next byte, close or reset the peer sends, never at bytes
// already here. A cancel ends the watch: whoever cancelled decides.
template <class Socket>
void watchForPeerLeaving(Socket& socket, const std::shared_ptr<Waiter>& waiter) {
  socket.async_wait(tcp::socket::wait_read, [&socket, weak = std::weak_ptr<Waiter>(waiter)](auto error) {
    auto alive = weak.lock();
    if (!alive || alive->done) return;
    if (connectionEnded(socket) || (error && error != net::error::operation_aborted)) {
      alive->peerGone = true;
      alive->wake();
      return;
    }
    if (!error) watchForPeerLeaving(socket, alive);
  });
}

}  // namespace

template <class Socket>
net::awaitable<std::optional<HttpResponse>> awaitDeferred(DeferredResponse& deferred, Socket& socket,
                                                          const std::shared_ptr<SessionShared>& shared,
                                                          SessionControl& control) {
  auto waiter = std::make_shared<Waiter>(control.executor);
  watchForPeerLeaving(socket, waiter);
  while (true) {
    if (auto response = deferred.take()) {
      waiter->done = true;
      boost::system::error_code ignored;
      socket.cancel(ignored);  // the watch
      co_return response;
    }
    // Work that has begun is answered: its write tells that the peer left.
    if (waiter->peerGone && deferred.abandon()) co_return std::nullopt;
    deferred.notifyWhenReady(remoteWaker(shared, waiter));
    co_await waiter->wait();
  }
}

template net::awaitable<std::optional<HttpResponse>> awaitDeferred<tcp::socket>(DeferredResponse&, tcp::socket&,
                                                                                const std::shared_ptr<SessionShared>&,
                                                                                SessionControl&);
template net::awaitable<std::optional<HttpResponse>> awaitDeferred<LoopSocket>(DeferredResponse&, LoopSocket&,
                                                                               const std::shared_ptr<SessionShared>&,
                                                                               SessionControl&);

template <class Stream>
net::awaitable<void> writeStreamedResponse(Stream& stream, const HttpResponse& response, unsigned version,
                                           const std::shared_ptr<SessionShared>& shared, SessionControl& control) {
  auto& source = *response.stream->source;
  auto& tcpStream = beast::get_lowest_layer(stream);
  // A quiet stream is normal; only failed writes and the peer leaving end it.
  tcpStream.expires_never();

  http::response<http::empty_body> head{static_cast<http::status>(response.statusCode), version};
  head.reason(reasonPhrase(response.statusCode));
  for (const auto& header : response.headers) head.insert(header.name, header.value);
  head.chunked(true);
  head.keep_alive(false);
  http::response_serializer<http::empty_body> serializer{head};
  auto [headError, headBytes] = co_await http::async_write_header(stream, serializer, kTuple);
  if (headError) {
    source.end();
    co_return;
  }

  auto waiter = std::make_shared<Waiter>(control.executor);
  control.wake = [waiter] { waiter->wake(); };
  const auto interval = response.stream->keepAliveInterval;
  const auto keepAlive = response.stream->keepAliveChunk;

  auto writer = [&]() -> net::awaitable<void> {
    // A peer that stops reading must not hold the stream forever.
    auto writeChunk = [&](const std::string& text) -> net::awaitable<bool> {
      tcpStream.expires_after(shared->timeouts.write);
      auto [ec, n] = co_await net::async_write(stream, http::make_chunk(net::buffer(text)), kTuple);
      tcpStream.expires_never();
      co_return !ec;
    };
    bool failed = false;
    auto nextKeepAlive = Clock::now() + interval;
    // Texts that queued up meanwhile go out as one chunk: one TLS record and
    // one send for a subscriber that fell behind, not one per text.
    constexpr std::size_t kBatchLimit = 64 * 1024;
    while (!failed) {
      while (!failed) {
        auto text = source.tryNext();
        if (!text) break;
        auto more = source.tryNext();
        if (!more) {
          failed = !co_await writeChunk(**text);  // the shared text itself: no copy
          continue;
        }
        std::string batch = **text;  // only for a subscriber that fell behind
        do {
          batch += **more;
        } while (batch.size() < kBatchLimit && (more = source.tryNext()));
        failed = !co_await writeChunk(batch);
      }
      if (failed || waiter->peerGone || control.stopping || source.isFinished()) break;
      if (Clock::now() >= nextKeepAlive) {
        failed = !co_await writeChunk(keepAlive);
        nextKeepAlive = Clock::now() + interval;
        continue;
      }
      source.notifyWhenReady(remoteWaker(shared, waiter));
      co_await waiter->wait(nextKeepAlive);
    }
    if (!failed && !waiter->peerGone) {
      co_await net::async_write(stream, http::make_chunk_last(), kTuple);
    }
    waiter->done = true;
    tcpStream.cancel();  // ends the reader's wait
  };

  // The peer sends nothing after its request; reading tells when it left.
  auto reader = [&]() -> net::awaitable<void> {
    while (!waiter->done) {
      boost::system::error_code ec;
      readNow(stream, loopScratch(), ec);
      if (ec == net::error::would_block) {
        ec = co_await awaitReadable(stream);
      } else if (!ec) {
        co_await net::post(stream.get_executor(), net::use_awaitable);  // what it sends is dropped, one turn at a time
      }
      if (ec) break;
    }
    waiter->peerGone = true;
    waiter->wake();
  };

  co_await (writer() && reader());
  control.wake = nullptr;
  source.end();
  tcpStream.close();
}

template net::awaitable<void> writeStreamedResponse<PlainStream>(PlainStream&, const HttpResponse&, unsigned,
                                                                 const std::shared_ptr<SessionShared>&,
                                                                 SessionControl&);
template net::awaitable<void> writeStreamedResponse<TLSStream>(TLSStream&, const HttpResponse&, unsigned,
                                                               const std::shared_ptr<SessionShared>&, SessionControl&);
}  // namespace dovel::kernel
