#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "DovelServer/Hub/DovelHubServer.hpp"

namespace dovel {

// Runs the hub server's blocking `run` on a thread of its own, so that it
// never holds up the controller's thread. One run at a time: a new run
// waits, on its own thread, until the run before it has ended (so its ports
// are free again).
// Not thread-safe: start and stop are called from the controller's thread;
// the callbacks arrive on the run's thread.
class HubRunner {
 public:
  using Listening = std::function<void(const HubPorts&)>;
  // The run's outcome: nothing after a clean end (stop), else why it failed.
  using Finished = std::function<void(std::optional<ServerError>)>;

  HubRunner() = default;
  // Stops the run in progress and waits for every thread to end.
  ~HubRunner();
  HubRunner(const HubRunner&) = delete;
  HubRunner& operator=(const HubRunner&) = delete;

  // Runs `server` until stop() or a failure; `finished` is called once.
  void start(DovelHubServer server, Listening onListening, Finished finished);
  // Asks the current run to end, also when it has not begun to listen yet;
  // returns at once. A run that ends this way finishes without an error.
  void stop();
  // Stops as stop() does, then waits for every thread to end.
  void stopAndWait();

 private:
  struct RunControl;

  std::shared_ptr<RunControl> current_;
  std::thread thread_;  // the latest run's; it joins the one before it
};

}  // namespace dovel
