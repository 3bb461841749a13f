// The four periodic loops and the feeds they run.
#include <array>

#include "Dovel/Core/AppLog.hpp"
#include "Dovel/Core/HubController.hpp"
#include "DovelServer/Catalogue/HubStore.hpp"

namespace dovel {

namespace {

// The first widget in catalogue order whose whole name is one of `names`.
template <std::size_t N>
std::optional<std::string> firstNamed(const std::vector<WidgetManifest>& widgets,
                                      const std::array<std::string_view, N>& names) {
  for (const auto& widget : widgets) {
    for (auto name : names) {
      if (widget.name == name) return widget.id;
    }
  }
  return std::nullopt;
}

constexpr std::array<std::string_view, 2> usageWidgetNames{"Claude Code", "Claude Code usage"};

}  // namespace

void HubController::startLoops() {
  const auto& timings = config_.timings;
  startLoop(refreshLoopStarted_, timings.refreshPeriod,
            [this](Done done) { refresh([this, done] { refreshPairingHost(done); }); });
  startLoop(configStatusLoopStarted_, timings.configStatusPeriod,
            [this](Done done) { refreshMCPStatuses([this, done] { refreshCLIStatus(done); }); });
  startLoop(usageLoopStarted_, timings.usagePeriod, [this](Done done) { usagePass(done); });
  startLoop(statisticsLoopStarted_, timings.statisticsPeriod, [this](Done done) { statisticsPass(done); });
}

void HubController::startLoop(bool& started, std::chrono::milliseconds period, std::function<void(Done)> pass) {
  if (started) return;
  started = true;
  repeatLoop(period, std::move(pass));
}

void HubController::repeatLoop(std::chrono::milliseconds period, std::function<void(Done)> pass) {
  // The period is the pause between the end of one pass and the next.
  pass([this, period, pass] {
    runtime_.after(period, guarded([this, period, pass] { repeatLoop(period, pass); }));
  });
}

void HubController::usagePass(Done done) {
  inBackground([store = store_, usage = platform_.usage, &runtime = runtime_] {
    JSONValue payload = usage->snapshot(runtime.now());
    if (auto id = firstNamed(store->list().widgets, usageWidgetNames)) {
      store->setData(*id, std::move(payload), runtime.now());
      appLog().info("usage push id=" + *id);
    } else {
      appLog().error("usage widget (Claude Code) not found — nothing to feed");
    }
    return true;
  }, [done](bool) { done(); });
}

void HubController::statisticsPass(Done done) {
  inBackground([store = store_, statistics = platform_.statistics, &runtime = runtime_] {
    const auto widgets = store->list().widgets;
    // Both are sampled on every pass, so their rates stay current.
    JSONValue cpu = statistics->cpuPayload();
    JSONValue memory = statistics->memoryPayload();
    if (auto id = firstNamed(widgets, std::array<std::string_view, 1>{"CPU"})) {
      store->setData(*id, std::move(cpu), runtime.now());
    }
    if (auto id = firstNamed(widgets, std::array<std::string_view, 1>{"Memory"})) {
      store->setData(*id, std::move(memory), runtime.now());
    }
    if (auto id = firstNamed(widgets, std::array<std::string_view, 1>{"System"})) {
      store->setData(*id, statistics->systemPayload(), runtime.now());
    }
    return true;
  }, [done](bool) { done(); });
}

}  // namespace dovel
