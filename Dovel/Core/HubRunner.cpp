/*
 * Runs each hub server run on a new thread that first joins the previous run's thread, so runs
 * follow one another. A shared RunControl carries the stop request from the controller's thread to
 * the run's thread.
 */
#include "Dovel/Core/HubRunner.hpp"

#include <atomic>

namespace dovel {

struct HubRunner::RunControl {
  explicit RunControl(DovelHubServer server) : server(std::move(server)) {}
  DovelHubServer server;
  std::atomic<bool> stopRequested{false};
};

HubRunner::~HubRunner() { stopAndWait(); }

void HubRunner::stopAndWait() {
  stop();
  if (thread_.joinable()) thread_.join();
}

void HubRunner::start(DovelHubServer server, Listening onListening, Finished finished) {
  auto control = std::make_shared<RunControl>(std::move(server));
  current_ = control;
  // The previous thread moves into the new one, so thread_ holds only the latest and joining it
  // waits for the whole chain.
  thread_ = std::thread([control, previous = std::move(thread_), onListening = std::move(onListening),
                         finished = std::move(finished)]() mutable {
    if (previous.joinable()) previous.join();
    // A stop that came while the previous run was ending skips this run and still reports a clean
    // end.
    if (control->stopRequested) {
      finished(std::nullopt);
      return;
    }
    auto result = control->server.run([&](const HubPorts& ports) {
      // A stop that came before the run could be reached ends it here.
      if (control->stopRequested) {
        control->server.stop();
        return;
      }
      if (onListening) onListening(ports);
    });
    finished(std::move(result));
  });
}

void HubRunner::stop() {
  if (!current_) return;
  current_->stopRequested = true;
  current_->server.stop();
  // The control is forgotten, so a second stop does nothing.
  current_.reset();
}

}  // namespace dovel
