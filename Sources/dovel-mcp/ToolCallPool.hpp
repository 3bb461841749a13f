#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/json/value.hpp>

namespace dovel {

// What tests put in a ToolCallPool's place to steer it.
struct ToolCallPoolHooks {
  // Starts a thread that runs `work`; throws std::system_error when the
  // system has none to give.
  std::function<std::thread(std::function<void()> work)> startThread = [](std::function<void()> work) {
    return std::thread(std::move(work));
  };
  // Called, under the pool's lock, as a submit begins to wait for room.
  std::function<void()> waitingForRoom = [] {};
};

// Runs tool calls on threads of its own, at most `maxRunning` at once, and
// holds the calls beyond them in arrival order, at most `maxWaiting` calls of
// at most `maxWaitingBytes` request bytes in all. Whoever submits is kept
// waiting only while that room is full, so the reader of the requests stays
// free to answer the rest meanwhile. A thread, once started, serves calls
// until the pool ends, so a call that is queued always has one to take it.
// Thread-safe.
class ToolCallPool {
 public:
  using Job = std::function<void()>;

  using Hooks = ToolCallPoolHooks;

  ToolCallPool(std::size_t maxRunning, std::size_t maxWaiting, std::size_t maxWaitingBytes, Hooks hooks = {});
  ToolCallPool(const ToolCallPool&) = delete;
  ToolCallPool& operator=(const ToolCallPool&) = delete;
  // Waits until every call has run, then ends and joins the threads.
  ~ToolCallPool();

  // Runs `run` when a thread is free, or once one frees up; `id` is the
  // request's id and `bytes` its size. `noThread` answers instead when no
  // thread can be started and none runs that would take the call later.
  void submit(boost::json::value id, std::size_t bytes, Job run, Job noThread);
  // Drops the waiting call whose id equals `id` (numbers by exact value); false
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

  // Whether a call of `bytes` may join the queue now.
  bool hasRoomLocked(std::size_t bytes) const;
  void work();

  const std::size_t maxRunning_;
  const std::size_t maxWaiting_;
  const std::size_t maxWaitingBytes_;
  const Hooks hooks_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // State below is protected by mutex_.
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;     // threads waiting for a call
  std::size_t running_ = 0;  // calls running
  std::deque<Waiting> waiting_;
  std::size_t waitingBytes_ = 0;
  bool ending_ = false;
};

}  // namespace dovel
