#pragma once

// What a route hands the kernel for answers that outlive the handler call:
// a streamed body, a WebSocket, an answer that comes later. No network types.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace dovel {

struct HttpResponse;

// Text written as it is to many connections: made once, shared, never changed.
using SharedText = std::shared_ptr<const std::string>;

// Text produced over time for one connection: the chunks of a streamed
// answer, or the messages a WebSocket sends. The kernel drains it in the
// connection's own coroutine, one write at a time, and calls every member
// from that connection's event loop; only the `ready` function given to
// `notifyWhenReady` may run on another thread.
class OutgoingSource {
 public:
  virtual ~OutgoingSource() = default;
  // The next text to write, or nothing when none waits right now.
  virtual std::optional<SharedText> tryNext() = 0;
  // True once nothing more will come; the kernel then ends the connection.
  virtual bool isFinished() = 0;
  // Calls `ready` once, on any thread, as soon as a text waits or the source
  // finished (at once when that is already so). `ready` only posts.
  virtual void notifyWhenReady(std::function<void()> ready) = 0;
  // The connection is over (the peer left, a write failed, the server stops
  // or the source finished). Called exactly once, from that loop.
  virtual void end() = 0;
};

// A WebSocket as a route sees it: texts to send come from the source side,
// whole inbound messages arrive through `received`. The kernel looks for
// outgoing text again after every `received`, and at `wakeAt`.
class WebSocketChannel : public OutgoingSource {
 public:
  virtual void received(std::string message, bool binary) = 0;
  // A moment at which the channel wants to be looked at again even when
  // nothing arrives (a deadline of its own); nothing for none.
  virtual std::optional<std::chrono::steady_clock::time_point> wakeAt() { return std::nullopt; }
  // A moment by which the connection is closed, whatever the peer sends or
  // reads: a write it holds up and the closing handshake end there too;
  // nothing for none.
  virtual std::optional<std::chrono::steady_clock::time_point> closeBy() { return std::nullopt; }
};

// A streamed answer: its head goes out at once (chunked, no length), then
// each chunk as it comes, and `keepAliveChunk` whenever `keepAliveInterval`
// passed since the stream opened or the last keep-alive.
struct ResponseStream {
  std::shared_ptr<OutgoingSource> source;
  std::chrono::milliseconds keepAliveInterval{15'000};
  std::string keepAliveChunk;
};

// An answer produced off the I/O threads: the route returns it at once and
// resolves it later from any thread; the connection waits without holding
// a thread. Only work not yet begun can be given up: once it has begun,
// its answer is made and written, and a failed write tells that its peer
// left. Thread-safe.
class DeferredResponse {
 public:
  // When the work for the answer begins: with the route's call, or once it
  // has waited its turn behind other work and `begin` says so.
  enum class Work { begun, queued };
  explicit DeferredResponse(Work work = Work::begun) : begun_(work == Work::begun) {}

  // The first answer counts; later ones are dropped.
  void resolve(HttpResponse response);
  // The answer once resolved; takes it out.
  std::optional<HttpResponse> take();
  // As OutgoingSource::notifyWhenReady, for the resolved answer.
  void notifyWhenReady(std::function<void()> ready);
  // Queued work begins: false when its answer was abandoned first, and the
  // work is skipped then.
  [[nodiscard]] bool begin();
  // Nobody waits for the answer any more (its peer left): true when its
  // work had not begun, and never will; false once it has, and the answer
  // is still to be waited for and written.
  [[nodiscard]] bool abandon();

 private:
  std::mutex mutex_;
  // State below is protected by mutex_.
  std::shared_ptr<HttpResponse> response_;
  bool resolved_ = false;
  bool begun_;
  bool abandoned_ = false;
  std::function<void()> ready_;
};

}  // namespace dovel
