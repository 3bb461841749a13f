/*
 * Public calls hand their work to the Impl's I/O context, by posting or spawning onto it, and
 * block on a future for the outcome. Each handler captures the shared Impl, so work still queued
 * keeps it alive after the caller returns. `started` picks the plain or TLS Impl from the URL's
 * scheme and starts it with the parsed target or an invalid-URL error.
 */
#include "DovelKit/Net/WebSocketTransport.hpp"
#include "DovelKit/Net/WebSocketConnectionImpl.hpp"

#include <boost/asio/post.hpp>

namespace dovel {
namespace {

// If the promise is destroyed unset, `get` throws future_error. That becomes an io error, so a
// dropped step reports a failure instead of throwing.
template <class T>
Expected<T, TransportError> outcome(std::future<Expected<T, TransportError>>& future) {
  try {
    return future.get();
  } catch (const std::future_error&) {
    return TransportError{TransportErrorKind::io, "the channel failed"};
  }
}

// An unparsable URL still gets a plain Impl, since no target marks it secure, so its error reaches
// callers by the same paths as a failed open.
std::shared_ptr<WebSocketConnection::Impl> started(const std::string& url, WebSocketOptions options) {
  auto target = urlTarget(url, "ws", "wss");
  std::shared_ptr<WebSocketConnection::Impl> impl;
  if (target && target->secure) {
    impl = tlsWebSocket(std::move(options));
  } else {
    impl = plainWebSocket(std::move(options));
  }
  if (target) {
    impl->start(std::move(*target));
  } else {
    impl->start(TransportError{TransportErrorKind::invalidURL, "invalid channel URL '" + url + "'"});
  }
  return impl;
}

}  // namespace

WebSocketConnection::WebSocketConnection(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<WebSocketConnection> WebSocketConnection::start(const std::string& url, WebSocketOptions options) {
  return std::unique_ptr<WebSocketConnection>(new WebSocketConnection(started(url, std::move(options))));
}

Expected<std::unique_ptr<WebSocketConnection>, TransportError> WebSocketConnection::open(const std::string& url,
                                                                                         WebSocketOptions options) {
  std::unique_ptr<WebSocketConnection> connection(new WebSocketConnection(started(url, std::move(options))));
  Failure failed;
  try {
    // The Impl fulfils this with nothing on success or with the failure. On failure, `connection`
    // is destroyed on return, which runs the destructor's close and join.
    failed = connection->impl_->openedFuture.get();
  } catch (const std::future_error&) {
    failed = TransportError{TransportErrorKind::io, "could not open the channel"};
  }
  if (failed) return *failed;
  return connection;
}

// Order matters: close while the loop still runs, then reset `guard` and stop the context so the
// thread can return, and join it. Only then shut the context down, which destroys handlers still
// queued.
WebSocketConnection::~WebSocketConnection() {
  close(goingAway);
  impl_->guard.reset();
  impl_->context.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
  // Steps left waiting hold the connection; impl_ keeps it alive while
  // they go, and lets it go last.
  impl_->context.shutdown();
}

Expected<WebSocketMessage, TransportError> WebSocketConnection::receive() {
  auto& inbox = impl_->inbox;
  std::unique_lock lock(inbox.mutex);
  // `wanted` flips only once, so only the first call starts the read-ahead on the I/O thread.
  if (!std::exchange(inbox.wanted, true)) net::post(impl_->context, [impl = impl_] { impl->readOn(); });
  inbox.changed.wait(lock, [&] { return inbox.size() != 0 || inbox.end; });
  // The end shows only once the inbox is empty, so messages read before a failure are still
  // delivered.
  if (inbox.size() == 0) return *inbox.end;
  auto message = inbox.take();
  // Reading paused while they were full: there is room again.
  if (std::exchange(inbox.paused, false)) net::post(impl_->context, [impl = impl_] { impl->readOn(); });
  return message;
}

Expected<std::monostate, TransportError> WebSocketConnection::send(WebSocketMessage message) {
  Sent promise;
  auto future = promise.get_future();
  net::post(impl_->context, [impl = impl_, message = std::move(message), promise = std::move(promise)]() mutable {
    impl->enqueue({std::move(message), std::move(promise)});
  });
  return outcome(future);
}

Expected<std::monostate, TransportError> WebSocketConnection::sendAll(std::vector<WebSocketMessage> messages) {
  // Returning here keeps `batch.back()` below from touching an empty vector.
  if (messages.empty()) return std::monostate{};
  Sent promise;
  auto future = promise.get_future();
  net::post(impl_->context, [impl = impl_, messages = std::move(messages), promise = std::move(promise)]() mutable {
    // Only the last reports: an earlier one that fails fails the connection,
    // and with it every message behind it.
    std::vector<Impl::Outgoing> batch;
    for (auto& message : messages) batch.push_back({std::move(message), std::nullopt});
    batch.back().done = std::move(promise);
    impl->enqueueAll(std::move(batch));
  });
  return outcome(future);
}

void WebSocketConnection::post(WebSocketMessage message) {
  net::post(impl_->context, [impl = impl_, message = std::move(message)]() mutable {
    impl->enqueue({std::move(message), std::nullopt});
  });
}

Expected<std::monostate, TransportError> WebSocketConnection::ping(std::chrono::milliseconds pongTimeout) {
  // `written` is ready once the frame has gone out. `ponged` is ready when the control callback
  // sees a pong and sets it true.
  auto pong = std::make_shared<std::promise<bool>>();
  auto ponged = pong->get_future();
  Sent sent;
  auto written = sent.get_future();
  net::co_spawn(
      impl_->context,
      [](std::shared_ptr<Impl> impl, std::shared_ptr<std::promise<bool>> pong, Sent sent) -> net::awaitable<void> {
        // Here `pong` stays unset, and the caller returns on the `written` error before ever
        // waiting on it.
        if (impl->finalError || impl->cancelled) {
          sent.set_value(TransportError{TransportErrorKind::io, "the channel is not open"});
          co_return;
        }
        // While the connection is still opening, both promises are fulfilled, so the ping succeeds
        // without sending a frame.
        if (impl->opening) {
          sent.set_value(std::monostate{});
          pong->set_value(true);
          co_return;
        }
        // Stored before the write, so a pong arriving right after it finds the promise.
        impl->pong = pong;
        auto failed = co_await impl->sendPing();
        if (failed) {
          sent.set_value(*failed);
        } else {
          sent.set_value(std::monostate{});
        }
      }(impl_, pong, std::move(sent)),
      ignoreThrown);
  // One deadline for both: a ping that cannot even go out (the link is
  // stuck) is as good as one that gets no answer.
  const auto deadline = std::chrono::steady_clock::now() + pongTimeout;
  const TransportError noPong{TransportErrorKind::timedOut, "no pong came back"};
  // Both waits share one deadline. For example, with a 5 s timeout and a frame that takes 3 s to
  // go out, 2 s are left for the pong.
  if (written.wait_until(deadline) != std::future_status::ready) return noPong;
  auto result = outcome(written);
  if (!result) return result;
  if (ponged.wait_until(deadline) != std::future_status::ready) return noPong;
  bool answered = false;
  // A pong promise dropped unset throws here, so `answered` stays false and the ending is reported
  // as io.
  try {
    answered = ponged.get();
  } catch (const std::future_error&) {
  }
  if (!answered) return TransportError{TransportErrorKind::io, "the channel ended before its pong"};
  return std::monostate{};
}

void WebSocketConnection::close(std::uint16_t code) {
  impl_->inbox.stop();
  std::promise<void> closed;
  auto done = closed.get_future();
  net::co_spawn(
      impl_->context,
      [](std::shared_ptr<Impl> impl, std::uint16_t code, std::promise<void> closed) -> net::awaitable<void> {
        co_await impl->shutDown(code);
        impl->drop();
        closed.set_value();
      }(impl_, code, std::move(closed)),
      ignoreThrown);
  // With a 2 s closeTimeout this stops waiting after 3 s, and the result is ignored, so close
  // never fails.
  done.wait_for(impl_->options.closeTimeout + std::chrono::seconds(1));
}

void WebSocketConnection::interrupt(std::uint16_t code) {
  impl_->inbox.stop();
  // Spawns shutDown without waiting for it, so this returns at once.
  net::co_spawn(impl_->context, impl_->shutDown(code), ignoreThrown);
}

}  // namespace dovel
