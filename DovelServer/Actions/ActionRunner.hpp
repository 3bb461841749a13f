#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "DovelKit/JSON/JSONValue.hpp"
#include "DovelKit/Models/Action.hpp"
#include "DovelServer/Actions/AppResolver.hpp"

namespace dovel {

// Carries out a widget's action on this computer: opens an application,
// runs a script or a shell command with the arguments in its environment
// (DOVEL_ARGS, DOVEL_ACTION_ID), or sends an HTTP request. It limits how
// often one widget may run actions and checks the arguments against the
// action's declared keys; whether the action exists and was consented to is
// the caller's business.
// Thread-safe: the checks and the rate-limit memory are under mutex_; the
// process start or HTTP request runs on a worker thread, never the caller's.
class ActionRunner {
 public:
  // neverRuns: the action's id or capability holds a NUL (stored before the
  // hub refused such texts); run, it would be cut short at the NUL.
  enum class Result { ran, rateLimited, badArgs, launchFailed, neverRuns };

  struct Options {
    double minInterval = 0.5;  // seconds between accepted runs of one widget
    std::chrono::milliseconds httpTimeout{10000};
    AppSearchPaths appSearch = AppSearchPaths::fromEnvironment();
  };

  static constexpr std::size_t maxLastRunEntries = 1024;

  explicit ActionRunner(Options options);
  explicit ActionRunner(double minInterval) : ActionRunner(Options{minInterval}) {}
  // Waits for runs still in flight (an HTTP request ends within its time-out).
  ~ActionRunner();
  ActionRunner(const ActionRunner&) = delete;
  ActionRunner& operator=(const ActionRunner&) = delete;

  using Completion = std::function<void(Result)>;

  // Runs `action` for widget `widgetId` (the rate-limit key) with `args`.
  // An action whose id or capability holds a NUL is never run: neverRuns,
  // logged, not counted for the rate limit. `done` is called exactly once: on
  // the calling thread before `run` returns for that refusal, `rateLimited`
  // and `badArgs`, otherwise on a worker thread.
  // Once the checks pass, the run counts for the rate limit whatever its
  // outcome.
  void run(const ActionDefinition& action, std::string_view widgetId, const JSONValue& args, double now,
           Completion done);
  // The same, for callers that may block.
  std::future<Result> run(const ActionDefinition& action, std::string_view widgetId, const JSONValue& args, double now);

 private:
  // The refusal (rate limit, arguments), or nothing after recording the run.
  std::optional<Result> admit(const ActionDefinition& action, std::string_view widgetId, const JSONValue& args,
                              double now);
  Result carryOut(const WidgetCapability& capability, const std::string& actionId, const std::string& argsJSON) const;
  void startWorker(std::function<void()> work);

  const Options options_;
  std::mutex mutex_;
  // State below is protected by mutex_.
  std::map<std::string, double, std::less<>> lastRun_;
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  std::vector<Worker> workers_;
};

std::string_view to_string(ActionRunner::Result result);

}  // namespace dovel
