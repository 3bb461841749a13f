// The server task: prepares the hub, then runs it, again after each failure.
#include <algorithm>

#include "Dovel/Core/AppLog.hpp"
#include "Dovel/Core/HubController.hpp"

namespace dovel {

// One task per startServer: its failed runs and the delay before the next.
// Neither is reset while the task lives; a new task starts again.
struct HubController::ServerTask {
  std::int64_t attempts = 0;
  std::chrono::milliseconds retryDelay{0};
  bool cancelled = false;
  std::optional<ControllerRuntime::TimerId> retryTimer;
};

void HubController::startServer() {
  if (!parts_.server || serverTask_) return;
  auto task = std::make_shared<ServerTask>();
  serverTask_ = task;
  auto prepare = [this, task] { prepareServerTask(task); };
  if (lifecycle_.adopting) {
    lifecycle_.adopting(prepare);
  } else {
    prepare();
  }
}

void HubController::prepareServerTask(const std::shared_ptr<ServerTask>& task) {
  // A task stopped during its preparation announces nothing.
  if (task->cancelled) return;
  running_.assign(true);
  platform_.advertiser->publish(macName_.value(), config_.port);
  auto serve = [this, task] {
    if (task->cancelled) return;
    startLoops();
    if (lifecycle_.serving) lifecycle_.serving();
    broadcastMacReady(settings_.didOnboard());
    task->attempts = 0;
    task->retryDelay = config_.timings.firstRetryDelay;
    runServer(task);
  };
  if (lifecycle_.preparing) {
    lifecycle_.preparing(serve);
  } else {
    serve();
  }
}

void HubController::runServer(const std::shared_ptr<ServerTask>& task) {
  if (task->cancelled) {
    endServerTask(task);
    return;
  }
  runner_.start(
      *parts_.server,
      [this, task](const HubPorts& ports) {
        runtime_.post(guarded([this, task, ports] {
          if (serverTask_ != task) return;
          listeningPorts_ = ports;
          listening_.assign(true);
          listenProblem_.assign(std::nullopt);
        }));
      },
      [this, task](std::optional<ServerError> error) {
        runtime_.post(guarded([this, task, error = std::move(error)] { serverRunEnded(task, error); }));
      });
}

void HubController::serverRunEnded(const std::shared_ptr<ServerTask>& task, std::optional<ServerError> error) {
  if (serverTask_ == task) {
    listeningPorts_.reset();
    listening_.assign(false);
    listenProblem_.assign(listenProblemOf(error));
  }
  if (!error) {
    // A run that ends cleanly ends the task; its handle stays until stop.
    endServerTask(task);
    return;
  }
  task->attempts += 1;
  appLog().error("hub server bind failed (attempt " + std::to_string(task->attempts) +
                 "), retrying: " + error->message);
  if (task->cancelled) {
    endServerTask(task);
    return;
  }
  task->retryTimer = runtime_.after(task->retryDelay, guarded([this, task] {
                                      task->retryTimer.reset();
                                      if (task->cancelled) {
                                        endServerTask(task);
                                        return;
                                      }
                                      task->retryDelay =
                                          std::min(task->retryDelay * 2, config_.timings.longestRetryDelay);
                                      runServer(task);
                                    }));
}

void HubController::endServerTask(const std::shared_ptr<ServerTask>& task) {
  // Only the current task owns `running`: a stopped one may end after a
  // new one has begun.
  if (serverTask_ == task) running_.assign(false);
}

void HubController::cancelServerTask() {
  if (!serverTask_) return;
  serverTask_->cancelled = true;
  if (serverTask_->retryTimer) runtime_.cancel(*serverTask_->retryTimer);
  runner_.stop();
  serverTask_.reset();
}

}  // namespace dovel
