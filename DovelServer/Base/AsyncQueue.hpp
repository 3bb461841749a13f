#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace dovel {

// A first-in first-out queue between one producer side (a broadcaster) and
// one consumer (a device's channel or stream). Pushing never blocks; `close`
// ends the stream once the consumer has taken what was queued before it.
// A queue may be bounded by the bytes it holds: each push says what its item
// weighs, and a push that would pass the bound closes the queue instead, so
// that a consumer that stopped reading never makes the producer keep
// everything for it (it ends, and its device reconnects).
//
// The consumer waits without holding a thread through `notifyWhenReady`: the
// network kernel wraps it in its own executor (post to the session's event loop
// and wake a timer or channel), so this header needs no Asio. Threads that may
// block use `waitPop`.
//
// Thread-safe: every member may be called from any thread.
template <class T>
class AsyncQueue {
 public:
  // Without `maxBytes` the queue is unbounded.
  explicit AsyncQueue(std::optional<std::size_t> maxBytes = std::nullopt) : maxBytes_(maxBytes) {}
  AsyncQueue(const AsyncQueue&) = delete;
  AsyncQueue& operator=(const AsyncQueue&) = delete;

  // Appends `value`, which weighs `bytes`. Returns false (and drops it) once
  // the queue is closed, and when the items queued would weigh more than
  // `maxBytes` with it: the queue is then closed. Runs a pending ready
  // handler on the calling thread, after the lock is let go.
  bool push(T value, std::size_t bytes = 0) {
    std::function<void()> handler;
    bool queued = true;
    {
      std::lock_guard lock(mutex_);
      if (closed_) return false;
      if (maxBytes_ && bytes > *maxBytes_ - std::min(queuedBytes_, *maxBytes_)) {
        closed_ = true;
        queued = false;
      } else {
        items_.push_back({std::move(value), bytes});
        queuedBytes_ += bytes;
      }
      handler = std::exchange(readyHandler_, nullptr);
    }
    ready_.notify_all();
    if (handler) handler();
    return queued;
  }

  // Ends the stream: items already queued can still be taken, nothing new is
  // accepted. Closing twice does nothing more.
  void close() {
    std::function<void()> handler;
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      closed_ = true;
      handler = std::exchange(readyHandler_, nullptr);
    }
    ready_.notify_all();
    if (handler) handler();
  }

  // The oldest item, or nothing when the queue is empty right now.
  std::optional<T> tryPop() {
    std::lock_guard lock(mutex_);
    return popLocked();
  }

  // True once the queue is closed and every item has been taken.
  [[nodiscard]] bool isFinished() const {
    std::lock_guard lock(mutex_);
    return closed_ && items_.empty();
  }

  [[nodiscard]] std::size_t size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
  }

  // What the queued items weigh together, as their pushes said.
  [[nodiscard]] std::size_t queuedBytes() const {
    std::lock_guard lock(mutex_);
    return queuedBytes_;
  }

  // Runs `handler` once, as soon as an item is waiting or the queue is closed:
  // at once on this thread when that is already so, otherwise on the thread
  // that pushes or closes. A second call replaces a handler not yet run. The
  // handler must not block and must not call back into the producer (it runs
  // while a broadcaster holds its lock); posting to an executor is the intent.
  void notifyWhenReady(std::function<void()> handler) {
    {
      std::lock_guard lock(mutex_);
      if (items_.empty() && !closed_) {
        readyHandler_ = std::move(handler);
        return;
      }
      readyHandler_ = nullptr;
    }
    handler();
  }

  // Forgets a handler not yet run (the consumer stopped waiting).
  void cancelNotify() {
    std::lock_guard lock(mutex_);
    readyHandler_ = nullptr;
  }

  // Blocks the calling thread up to `timeout` for the next item; nothing when
  // the time runs out or the queue is finished.
  template <class Rep, class Period>
  std::optional<T> waitPop(std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, timeout, [this] { return !items_.empty() || closed_; });
    return popLocked();
  }

 private:
  struct Item {
    T value;
    std::size_t bytes = 0;
  };

  std::optional<T> popLocked() {  // requires mutex_
    if (items_.empty()) return std::nullopt;
    std::optional<T> value(std::move(items_.front().value));
    queuedBytes_ -= items_.front().bytes;
    items_.pop_front();
    return value;
  }

  const std::optional<std::size_t> maxBytes_;
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  // State below is protected by mutex_.
  std::deque<Item> items_;
  std::size_t queuedBytes_ = 0;
  bool closed_ = false;
  std::function<void()> readyHandler_;
};

}  // namespace dovel
