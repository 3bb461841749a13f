#pragma once

// The event loop a connection runs on, as code outside the kernel sees it:
// the broadcasters hand each loop the messages for its connections in one
// piece of work instead of waking every connection from their own thread.

#include <functional>
#include <memory>

namespace dovel {

// One of the kernel's event loops. Thread-safe.
class EventLoopHandle {
 public:
  virtual ~EventLoopHandle() = default;
  // Runs `work` on the loop after what was posted before it, from any
  // thread. Once the loop is gone the work is dropped unrun.
  virtual void post(std::function<void()> work) = 0;
};

// The loop the calling thread runs; null on any other thread.
std::shared_ptr<EventLoopHandle> currentEventLoop();

// The kernel only: the calling thread runs `loop` from now on (null: none).
void setCurrentEventLoop(std::shared_ptr<EventLoopHandle> loop);

}  // namespace dovel
