#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

#include <boost/json/value.hpp>

namespace dovel {

// Runs tool calls on threads of its own, at most `maxRunning` at once, and
// holds the calls beyond them in arrival order, at most `maxWaiting` calls of
// at most `maxWaitingBytes` request bytes in all. Whoever submits is kept
// waiting only while that room is full, so the reader of the requests stays
// free to answer the rest meanwhile. Thread-safe.
class ToolCallPool {
 public:
  using Job = std::function<void()>;

  ToolCallPool(std::size_t maxRunning, std::size_t maxWaiting, std::size_t maxWaitingBytes);
  ToolCallPool(const ToolCallPool&) = delete;
  ToolCallPool& operator=(const ToolCallPool&) = delete;
  // Waits until every call has run.
  ~ToolCallPool();

  // Runs `run` when a thread is free, or once one frees up; `id` is the
  // request's id and `bytes` its size. `noThread` answers instead when no
  // thread can be started and none runs that would take the call later.
  void submit(boost::json::value id, std::size_t bytes, Job run, Job noThread);
  // Drops the waiting call whose id equals `id` (numbers by value); false
  // when none waits (it may be running: a call that runs is not stopped).
  bool cancel(const boost::json::value& id);
  // Returns once nothing runs or waits.
  void waitUntilIdle();

 private:
  struct Waiting {
    boost::json::value id;
    std::size_t bytes;
    Job run;
  };

  void work(Job first);

  const std::size_t maxRunning_;
  const std::size_t maxWaiting_;
  const std::size_t maxWaitingBytes_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // State below is protected by mutex_.
  std::size_t running_ = 0;
  std::deque<Waiting> waiting_;
  std::size_t waitingBytes_ = 0;
};

}  // namespace dovel
