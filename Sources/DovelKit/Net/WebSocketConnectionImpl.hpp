#pragma once

// The connection's state and I/O-thread steps, shared by the connection's
// own source and the two stream sockets; not installed.

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "DovelKit/Net/NetShorthand.hpp"
#include "DovelKit/Net/URLTarget.hpp"
#include "DovelKit/Net/WebSocketTransport.hpp"

namespace dovel {

using Sent = std::promise<Expected<std::monostate, TransportError>>;

inline constexpr std::uint16_t goingAway = 1001;

// The most bytes the kernel keeps unsent on the socket. Left alone, Linux
// grows the send buffer to megabytes and reports room only once a large
// share of it has drained, so a slow peer would seem to stall for seconds
// between writes, and whatever was queued would still cross after a
// cancel. Kept small, room to write comes as the peer reads.
inline constexpr int unsentBytesLimit = 64 * 1024;
// The largest piece of a message written at once (see writeInTime): at
// most half the unsent limit, which the kernel then takes whole.
inline constexpr std::size_t writePieceBytes = 16 * 1024;
// What the messages read ahead of `receive` may cost (queuedCost) before
// reading pauses (a longer message is still read whole).
inline constexpr std::size_t readAheadBytes = 64 * 1024;

// Nothing a coroutine throws may end the I/O thread; a promise it leaves
// unset reaches its caller as a broken promise instead.
inline constexpr auto ignoreThrown = [](const std::exception_ptr&) {};

inline TransportError stopped() { return {TransportErrorKind::cancelled, "the channel was stopped"}; }

// The connection's own event loop. Its steps hold the connection they run
// for, and the connection holds the loop: once the loop has stopped, what
// it never ran (a step waiting on the peer, say) must be destroyed by hand,
// or the two keep each other, the socket and the resolver's thread, for good.
struct OwnedIOContext : net::io_context {
  using net::io_context::io_context;
  // Destroys every step the loop still holds; the loop must not be running.
  using net::io_context::shutdown;
};

// Messages read ahead of `receive`, so that a reader that keeps asking takes
// each without waiting a turn of the I/O thread for it. Reading begins at
// the first `receive` and pauses while they cost readAheadBytes, until
// `receive` takes one. Thread-safe.
struct ReadAhead {
  std::mutex mutex;
  std::condition_variable changed;
  // State below is protected by mutex.
  std::optional<TransportError> end;  // why reading ended, told after the messages
  bool wanted = false;                // a receive came
  bool paused = false;                // full: the next receive reads on
  bool stopped = false;               // interrupted or closed: nothing more is taken

  // The four below require mutex. The messages and what they cost change
  // together, only here and in stop().
  void add(WebSocketMessage message) {
    cost_ += queuedCost(message);
    messages_.push_back(std::move(message));
  }
  // The oldest message; there must be one.
  WebSocketMessage take() {
    auto message = std::move(messages_.front());
    messages_.pop_front();
    cost_ -= queuedCost(message);
    return message;
  }
  [[nodiscard]] std::size_t size() const { return messages_.size(); }
  [[nodiscard]] bool full() const { return cost_ >= readAheadBytes; }

  // Ends reading with `error`, unless it ended already.
  void finish(TransportError error) {
    std::lock_guard lock(mutex);
    if (!end) end = std::move(error);
    changed.notify_all();
  }
  // Lets go of what was read and not taken, and takes nothing more: a
  // receive waits for the end the stop brings.
  void stop() {
    std::lock_guard lock(mutex);
    messages_.clear();
    cost_ = 0;
    stopped = true;
  }

 private:
  // Protected by mutex.
  std::deque<WebSocketMessage> messages_;
  std::size_t cost_ = 0;  // what messages_ cost
};

// Everything below runs on the one I/O thread, except the public wrappers,
// which only post to it and wait on promises, and the read-ahead.
struct WebSocketConnection::Impl : std::enable_shared_from_this<WebSocketConnection::Impl> {
  struct Outgoing {
    WebSocketMessage message;
    std::optional<Sent> done;
    // True when more of its sender's batch comes right behind it.
    bool batchGoesOn = false;
  };

  explicit Impl(WebSocketOptions options) : options(std::move(options)) {}
  virtual ~Impl() = default;

  virtual net::awaitable<Failure> open(const URLTarget& target) = 0;
  virtual net::awaitable<Failure> read(WebSocketMessage& out) = 0;
  // Waits until the kernel takes more bytes, without holding the socket's
  // write turn, so that a read that must answer or close meanwhile can.
  virtual net::awaitable<Failure> roomToWrite() = 0;
  // One piece of a message: `size` bytes from `offset`; `last` ends it.
  virtual net::awaitable<Failure> writePiece(const WebSocketMessage& message, std::size_t offset, std::size_t size,
                                             bool last) = 0;
  virtual net::awaitable<Failure> sendPing() = 0;
  virtual net::awaitable<void> closeWith(std::uint16_t code) = 0;
  // True once a close began, by either side.
  [[nodiscard]] virtual bool closeBegun() const = 0;
  // While true, the kernel keeps back a segment that is not full, so that
  // the messages of one batch leave in as few segments as they fill.
  virtual void holdSegments(bool hold) = 0;
  virtual void drop() = 0;

  void start(Expected<URLTarget, TransportError> target) {
    net::co_spawn(context, connect(std::move(target)), ignoreThrown);
    thread = std::thread([this] { context.run(); });
  }

  net::awaitable<void> connect(Expected<URLTarget, TransportError> target) {
    auto self = shared_from_this();
    Failure failed;
    if (!target) {
      failed = target.error();
    } else {
      failed = co_await open(*target);
    }
    if (cancelled) {
      if (!failed) co_await closeWith(cancelCode);
      failed = stopped();
    } else if (failed && finalError) {
      failed = finalError;  // broken off while it opened: that is the cause
    }
    opening = false;
    opened.set_value(failed);
    if (failed) {
      finalError = *failed;
      failAll();
      co_return;
    }
    readOn();
    if (!queue.empty()) net::co_spawn(context, drain(), ignoreThrown);
  }

  // Why an open under way must go no further: a stop, or a break (a send
  // queue past its bound) that closed a socket not yet made.
  [[nodiscard]] Failure cutShort() const {
    if (cancelled) return stopped();
    return finalError;
  }

  void failAll() {
    endPongWait();
    inbox.finish(*finalError);
    for (auto& outgoing : queue) {
      if (outgoing.done) outgoing.done->set_value(*finalError);
    }
    queue.clear();
    queuedBytes = 0;
  }

  // Reads ahead, once the connection is open, while a receive came and
  // there is room; one read at a time.
  void readOn() {
    if (opening || readingAhead) return;
    {
      std::lock_guard lock(inbox.mutex);
      if (!inbox.wanted || inbox.end) return;
      // Still full (a long message): the next receive tries again.
      if (inbox.full()) {
        inbox.paused = true;
        return;
      }
    }
    if (finalError) return inbox.finish(*finalError);
    readingAhead = true;
    net::co_spawn(context, readAhead(), ignoreThrown);
  }

  net::awaitable<void> readAhead() {
    auto self = shared_from_this();
    while (true) {
      WebSocketMessage message;
      auto failed = co_await read(message);
      if (failed) {
        // A connection that fails ends every wait on it.
        endPongWait();
        if (cancelled) failed = stopped();
        if (!finalError) finalError = failed;
        readingAhead = false;
        inbox.finish(*failed);
        co_return;
      }
      std::lock_guard lock(inbox.mutex);
      if (inbox.end || inbox.stopped) break;
      inbox.add(std::move(message));
      inbox.changed.notify_all();
      if (inbox.full()) {
        inbox.paused = true;
        break;
      }
    }
    readingAhead = false;
  }

  // Queues messages from a sender, all before any is written, so that
  // messages sent together leave together.
  void enqueueAll(std::vector<Outgoing> batch) {
    for (auto& outgoing : batch) outgoing.batchGoesOn = &outgoing != &batch.back();
    for (auto& outgoing : batch) enqueue(std::move(outgoing), false);
    if (!opening && !finalError && !queue.empty()) net::co_spawn(context, drain(), ignoreThrown);
  }

  // Queues a message from a sender; past the bound on what the queue holds
  // the peer is not keeping up, and the connection is broken off instead.
  void enqueue(Outgoing outgoing, bool write = true) {
    if (finalError) {
      if (outgoing.done) outgoing.done->set_value(*finalError);
      return;
    }
    if (queuedBytes + queuedCost(outgoing.message) > options.maxQueuedBytes) {
      finalError = TransportError{TransportErrorKind::timedOut, "the peer stopped reading"};
      if (outgoing.done) outgoing.done->set_value(*finalError);
      failAll();
      drop();
      return;
    }
    queuedBytes += queuedCost(outgoing.message);
    queue.push_back(std::move(outgoing));
    if (write && !opening) net::co_spawn(context, drain(), ignoreThrown);
  }

  // What is written as one piece: one or more spans of messages, at most
  // writePieceBytes in all.
  struct Span {
    const WebSocketMessage* message;
    std::size_t offset;
    std::size_t size;
  };
  using Piece = std::vector<Span>;

  // A message goes out in pieces, each of which must be written within the
  // write time-out. The kernel keeps little unsent, so room for a piece
  // comes only as the peer reads: a peer that reads slowly but steadily
  // keeps the link, however long the whole message takes; one that stops
  // reading has the connection dropped, which fails the write and the
  // reader. Each piece waits for its room before it takes the write turn,
  // so a close (ours, or Beast's after the peer broke the protocol) is not
  // held up by the rest of a long message; a close that then waits for room
  // as well gets the close time-out (see watchPiece). The short messages of
  // one sender's batch share a piece: one wait for room and one time-out
  // for them all, so a batch of tiny answers costs the thread little more
  // than their writes.
  net::awaitable<Failure> writeInTime(std::vector<Piece> pieces) {
    auto cutShort = std::make_shared<Failure>();
    Failure failed;
    for (const auto& piece : pieces) {
      auto watch = std::make_shared<PieceWatch>(context, std::chrono::steady_clock::now() + options.writeTimeout);
      watchPiece(watch, cutShort);
      failed = co_await roomToWrite();
      for (const auto& span : piece) {
        if (failed || *cutShort) break;
        failed = co_await writePiece(*span.message, span.offset, span.size,
                                     span.offset + span.size == span.message->data.size());
      }
      watch->done = true;
      watch->timer.cancel();
      if (failed || *cutShort) break;
    }
    if (*cutShort) failed = *cutShort;
    co_return failed;
  }

  net::awaitable<Failure> writeInTime(const WebSocketMessage& message) { return writeInTime(piecesOf(message)); }

  // Several messages (of one piece's bytes at most) as one piece; one, as
  // many pieces as its bytes fill.
  static std::vector<Piece> piecesOf(const std::vector<Outgoing>& messages) {
    if (messages.size() == 1) return piecesOf(messages.front().message);
    Piece together;
    for (const auto& outgoing : messages) together.push_back({&outgoing.message, 0, outgoing.message.data.size()});
    return {std::move(together)};
  }
  static std::vector<Piece> piecesOf(const WebSocketMessage& message) {
    std::vector<Piece> pieces;
    std::size_t offset = 0;
    do {
      const std::size_t size = std::min(writePieceBytes, message.data.size() - offset);
      pieces.push_back({{&message, offset, size}});
      offset += size;
    } while (offset < message.data.size());
    return pieces;
  }

  // The next message, and behind it as many of its batch as fit in one
  // piece with it.
  std::vector<Outgoing> takeNext() {
    std::vector<Outgoing> taken;
    std::size_t bytes = 0;
    do {
      bytes += queue.front().message.data.size();
      queuedBytes -= queuedCost(queue.front().message);
      taken.push_back(std::move(queue.front()));
      queue.pop_front();
    } while (taken.back().batchGoesOn && !queue.empty() &&
             bytes + queue.front().message.data.size() <= writePieceBytes);
    return taken;
  }

  // One piece's watch, a timer and a time-out of its own: a handler already
  // queued when its piece was written finds the piece done and leaves the
  // link and the next piece's time-out alone.
  struct PieceWatch {
    PieceWatch(net::io_context& context, std::chrono::steady_clock::time_point timeOut)
        : timer(context), timeOut(timeOut) {}
    net::steady_timer timer;
    const std::chrono::steady_clock::time_point timeOut;
    bool done = false;
  };

  // Drops the connection once the piece has waited the write time-out, or,
  // checked every close time-out, once a close began meanwhile: the peer
  // that reads nothing will not take the close frame either, and Beast
  // gives that write no deadline of its own.
  void watchPiece(std::shared_ptr<PieceWatch> watch, std::shared_ptr<Failure> cutShort) {
    watch->timer.expires_at(std::min(watch->timeOut, std::chrono::steady_clock::now() + options.closeTimeout));
    watch->timer.async_wait([self = shared_from_this(), watch, cutShort](boost::system::error_code ec) {
      if (ec || watch->done) return;
      if (watch->timer.expiry() >= watch->timeOut) {
        *cutShort = TransportError{TransportErrorKind::timedOut, "the peer stopped reading"};
      } else if (self->closeBegun()) {
        *cutShort = TransportError{TransportErrorKind::io, "the channel closed while the peer read nothing"};
      } else {
        return self->watchPiece(watch, cutShort);
      }
      self->drop();
    });
  }

  // Ends a ping's wait for its pong, which will not come any more.
  void endPongWait() {
    if (pong) pong->set_value(false), pong.reset();
  }

  net::awaitable<void> drain() {
    auto self = shared_from_this();
    if (writing) co_return;
    writing = true;
    bool holding = false;
    while (!queue.empty()) {
      auto taken = takeNext();
      const bool batchGoesOn = taken.back().batchGoesOn;
      // A batch (a short answer's frames) leaves together, and is let go at
      // its end: held past it, other senders' messages behind it would wait
      // on the kernel's hold timer.
      if (!holding && (batchGoesOn || taken.size() > 1) && !finalError) holdSegments(holding = true);
      // No co_await inside a conditional expression: GCC 12 destroys its
      // temporaries twice.
      Failure failed = finalError;
      if (!failed) failed = co_await writeInTime(piecesOf(taken));
      if (failed && !finalError) finalError = failed;
      if (holding && !batchGoesOn && !finalError) holdSegments(holding = false);
      for (auto& outgoing : taken) {
        if (!outgoing.done) continue;
        if (failed) {
          outgoing.done->set_value(*failed);
        } else {
          outgoing.done->set_value(std::monostate{});
        }
      }
    }
    writing = false;
  }

  // Closes with `code`; while the connection is still opening, cuts the
  // open short instead (the open then reports the stop).
  net::awaitable<void> shutDown(std::uint16_t code) {
    auto self = shared_from_this();
    cancelled = true;
    cancelCode = code;
    endPongWait();
    if (opening) {
      drop();
      co_return;
    }
    co_await closeWith(code);
    // Whether or not a read was under way to see the close.
    inbox.finish(stopped());
  }

  WebSocketOptions options;
  OwnedIOContext context{1};
  net::executor_work_guard<net::io_context::executor_type> guard = net::make_work_guard(context);
  std::thread thread;
  std::promise<Failure> opened;
  std::future<Failure> openedFuture = opened.get_future();

  // I/O thread only.
  bool opening = true;
  bool writing = false;
  bool cancelled = false;
  bool closing = false;
  bool readingAhead = false;
  std::uint16_t cancelCode = goingAway;
  std::optional<TransportError> finalError;
  std::deque<Outgoing> queue;
  std::size_t queuedBytes = 0;               // what the messages in `queue` cost (queuedCost)
  std::shared_ptr<std::promise<bool>> pong;  // true once the pong came

  ReadAhead inbox;
};

// The connection over plain TCP and over TLS, each built in a source of its own.
std::shared_ptr<WebSocketConnection::Impl> plainWebSocket(WebSocketOptions options);
std::shared_ptr<WebSocketConnection::Impl> tlsWebSocket(WebSocketOptions options);

}  // namespace dovel
