/*
 * Runs widget actions. run first refuses an action whose id or capability holds a NUL. admit then
 * checks the per-widget rate limit and the argument keys under mutex_, and records the run. The
 * encoded arguments and the capability are copied into a task that startWorker puts on its own
 * thread; there carryOut launches a detached process or sends an HTTP request and hands the Result
 * to the completion. The future overload wraps that completion in a promise. The destructor joins
 * every worker still held, so pending work finishes before the runner goes away.
 */
#include "DovelServer/Actions/ActionRunner.hpp"

#include <sys/stat.h>

#include <atomic>

#include "DovelKit/Models/KeptTexts.hpp"
#include "DovelServer/Actions/OutboundRequest.hpp"
#include "DovelServer/Actions/ProcessLauncher.hpp"
#include "DovelServer/Base/HubLog.hpp"

namespace dovel {
namespace {

constexpr const char* shell = "/bin/sh";

// The arguments must be a JSON object. With no declared key list any keys pass; otherwise every
// key must be in argKeys, so keys {a, b} against argKeys [a] fail on b. An empty object passes.
bool argumentsAllowed(const ActionDefinition& action, const JSONValue& args) {
  const auto* object = args.ifObject();
  if (!object) return false;
  if (!action.argKeys) return true;
  for (const auto& [key, value] : *object) {
    bool declared = false;
    for (const auto& allowed : *action.argKeys) declared = declared || allowed == key;
    if (!declared) return false;
  }
  return true;
}

bool isRegularFileAt(const std::string& path) {
  struct stat status {};
  // stat follows symlinks; a missing path or a folder gives false.
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

std::string_view to_string(ActionRunner::Result result) {
  switch (result) {
    case ActionRunner::Result::ran:
      return "ran";
    case ActionRunner::Result::rateLimited:
      return "rateLimited";
    case ActionRunner::Result::badArgs:
      return "badArgs";
    case ActionRunner::Result::launchFailed:
      return "launchFailed";
    case ActionRunner::Result::neverRuns:
      return "neverRuns";
  }
  // Reached only for a value outside the enumeration.
  return "unknown";
}

ActionRunner::ActionRunner(Options options) : options_(std::move(options)) {}

ActionRunner::~ActionRunner() {
  // The workers are moved out under the lock and joined outside it, so no join happens while
  // mutex_ is held.
  std::vector<Worker> workers;
  {
    std::lock_guard lock(mutex_);
    workers.swap(workers_);
  }
  for (auto& worker : workers) worker.thread.join();
}

void ActionRunner::run(const ActionDefinition& action, std::string_view widgetId, const JSONValue& args, double now,
                       Completion done) {
  // Stored before the hub refused such texts: run, it would be cut at the NUL.
  if (auto text = unkeptText(action.actionId, action.capability)) {
    hubLog().error("action: an action of widget " + std::string(widgetId) + " is not run: " + unkeptTextReason(*text));
    done(Result::neverRuns);
    return;
  }
  if (auto refused = admit(action, widgetId, args, now)) {
    done(*refused);
    return;
  }
  auto encoded = args.encoded();
  // Arguments that fail to encode reach the action as an empty object.
  std::string argsJSON = encoded ? std::move(*encoded) : "{}";

  // The task copies everything it needs, because the caller's action and args references may be
  // gone when it runs. It uses this, which the destructor's join keeps alive.
  startWorker([this, capability = action.capability, actionId = action.actionId, argsJSON = std::move(argsJSON),
               done = std::move(done)] { done(carryOut(capability, actionId, argsJSON)); });
}

std::optional<ActionRunner::Result> ActionRunner::admit(const ActionDefinition& action, std::string_view widgetId,
                                                        const JSONValue& args, double now) {
  std::lock_guard lock(mutex_);
  // Refused when the widget's last accepted run was less than minInterval seconds before now. With
  // 0.5, a run at 10.0 followed by one at 10.3 makes the second rateLimited.
  if (auto last = lastRun_.find(widgetId); last != lastRun_.end() && now - last->second < options_.minInterval) {
    return Result::rateLimited;
  }
  // Checked after the rate limit, so a call that breaks both reports rateLimited. A badArgs
  // refusal is not recorded.
  if (!argumentsAllowed(action, args)) return Result::badArgs;
  lastRun_.insert_or_assign(std::string(widgetId), now);
  // Past maxLastRunEntries, entries at least minInterval old are dropped, since they can no longer
  // refuse anything.
  if (lastRun_.size() > maxLastRunEntries) {
    std::erase_if(lastRun_, [&](const auto& entry) { return now - entry.second >= options_.minInterval; });
  }
  return std::nullopt;
}

std::future<ActionRunner::Result> ActionRunner::run(const ActionDefinition& action, std::string_view widgetId,
                                                    const JSONValue& args, double now) {
  // Held by shared_ptr because std::function needs a copyable callable and std::promise is
  // move-only.
  auto promise = std::make_shared<std::promise<Result>>();
  auto future = promise->get_future();
  run(action, widgetId, args, now, [promise](Result result) { promise->set_value(result); });
  return future;
}

ActionRunner::Result ActionRunner::carryOut(const WidgetCapability& capability, const std::string& actionId,
                                            const std::string& argsJSON) const {
  // Both variables are set for every process kind; the HTTP branch does not use them.
  const std::vector<std::pair<std::string, std::string>> environment{{"DOVEL_ARGS", argsJSON},
                                                                     {"DOVEL_ACTION_ID", actionId}};
  auto launched = [](bool started) { return started ? Result::ran : Result::launchFailed; };

  return std::visit(
      [&](const auto& kind) -> Result {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, WidgetCapability::LaunchApp>) {
          auto command = resolveApp(kind.app, options_.appSearch);
          if (!command) return Result::launchFailed;
          // The first word is the executable; the remaining words are its arguments.
          std::vector<std::string> arguments(command->begin() + 1, command->end());
          return launched(launchDetached(command->front(), arguments, environment));
        } else if constexpr (std::is_same_v<Kind, WidgetCapability::RunScript>) {
          // A relative path would depend on the hub's working folder.
          if (kind.path.empty() || kind.path.front() != '/' || !isRegularFileAt(kind.path)) {
            return Result::launchFailed;
          }
          return launched(launchDetached(shell, {kind.path}, environment));
        } else if constexpr (std::is_same_v<Kind, WidgetCapability::RawCommand>) {
          // The whole command string goes to sh -c as one argument.
          return launched(launchDetached(shell, {"-c", kind.command}, environment));
        } else {
          // Any outcome other than answered counts as launchFailed.
          const auto outcome = sendOutboundRequest(kind.method, kind.url, options_.httpTimeout);
          return outcome == OutboundOutcome::answered ? Result::ran : Result::launchFailed;
        }
      },
      capability.kind);
}

void ActionRunner::startWorker(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  // Join the workers that are done, so threads never pile up.
  std::erase_if(workers_, [](Worker& worker) {
    if (!worker.finished->load()) return false;
    worker.thread.join();
    return true;
  });
  auto finished = std::make_shared<std::atomic<bool>>(false);
  std::thread thread([work = std::move(work), finished] {
    work();
    // Set only after work returns, so a worker marked finished has already called its completion
    // and joins at once.
    finished->store(true);
  });
  workers_.push_back({std::move(thread), std::move(finished)});
}

}  // namespace dovel
