#pragma once

// Route work that waits on the disk, kept off the event loops: a catalogue
// change holds its caller until its journal entry is synced, a record write
// until its commit is, and a loop held that long would leave every channel
// it serves waiting.

#include <functional>
#include <memory>
#include <thread>

#include "DovelServer/Base/AsyncQueue.hpp"
#include "DovelServer/Http/Router.hpp"

namespace dovel {

// One thread that runs work in the order it was handed over. The work given
// to one worker takes one store lock anyway, so a second thread would only
// wait.
// Thread-safe; the destructor runs what is queued, then joins.
class DiskWorker {
 public:
  DiskWorker();
  ~DiskWorker();
  DiskWorker(const DiskWorker&) = delete;
  DiskWorker& operator=(const DiskWorker&) = delete;

  void post(std::function<void()> work);

 private:
  AsyncQueue<std::function<void()>> queue_;
  std::thread thread_;
};

// `handler` run on `worker`, its answer deferred: the connection waits for it
// without holding its event loop. A handler that throws is answered with an
// empty 500, as on the loops.
RouteHandler onDiskWorker(std::shared_ptr<DiskWorker> worker, RouteHandler handler);

}  // namespace dovel
