/*
 * Pushes this computer's figures into catalogue widgets found by exact name or built-in slug: a
 * usage snapshot, CPU, memory and system payloads, and an "openable" map for the launcher. Each
 * pass copies what it needs out of core_ (the store, a feed, a reference to the runtime, the
 * shared missing flag) into a job for core_.inBackground. The job reads the store's widget list,
 * builds payloads and writes them with setData, sending each result through changeApplied with a
 * label. The completion only calls done. The missing flag sits in a shared_ptr so that a job still
 * queued after this object is gone keeps a live flag.
 */
#include "Dovel/Statistics/WidgetFeeds.hpp"

#include <algorithm>
#include <array>
#include <variant>

#include "Dovel/Core/AppLog.hpp"
#include "Dovel/Core/ChangeOutcome.hpp"
#include "DovelServer/Actions/AppResolver.hpp"
#include "DovelServer/Catalogue/HubStore.hpp"

namespace dovel {

namespace {

// The first widget in catalogue order whose whole name is one of `names`.
template <std::size_t N>
std::optional<std::string> firstNamed(const std::vector<WidgetManifest>& widgets,
                                      const std::array<std::string_view, N>& names) {
  // The outer loop is over widgets, so catalogue order wins over the order of `names`: for widgets
  // ["Claude Code usage", "Claude Code"], the first is returned even though "Claude Code" comes
  // first in names.
  for (const auto& widget : widgets) {
    for (auto name : names) {
      if (widget.name == name) return widget.id;
    }
  }
  // Only whole, exact matches count: "claude code" or "Claude Code (beta)" give nothing.
  return std::nullopt;
}

constexpr std::array<std::string_view, 2> usageWidgetNames{"Claude Code", "Claude Code usage"};
constexpr std::string_view launcherSlug = "app-launcher";

// Any capability other than launch-app counts as openable; a launch-app counts only when
// resolveApp finds its application in `search`.
bool opensHere(const WidgetCapability& capability, const AppSearchPaths& search) {
  // get_if yields null when `kind` holds some other alternative, which makes the result true.
  const auto* launch = std::get_if<WidgetCapability::LaunchApp>(&capability.kind);
  return !launch || resolveApp(launch->app, search).has_value();
}

}  // namespace

void WidgetFeeds::usagePass(Done done) {
  core_.inBackground(
      [store = core_.parts().store, usage = core_.platform().usage, &runtime = core_.runtime(),
       missing = usageWidgetMissing_] {
        JSONValue payload = usage->snapshot(runtime.now());
        if (auto id = firstNamed(store->list().widgets, usageWidgetNames)) {
          // The extra info line is written only when changeApplied reports true for the write.
          if (changeApplied(store->setData(*id, std::move(payload), runtime.now()), "usage push id=" + *id)) {
            appLog().info("usage push id=" + *id);
          }
          // Clearing the flag re-arms the once-only message, so a widget that disappears later is
          // reported again.
          missing->store(false);
        } else if (!missing->exchange(true)) {
          // A new install has none: no fault, said once.
          appLog().info("usage widget (Claude Code) not found — nothing to feed");
        }
        // The value is ignored by the completion; returning true only satisfies the callback's
        // bool.
        return true;
      },
      [done](bool) { done(); });
}

void WidgetFeeds::statisticsPass(Done done) {
  core_.inBackground(
      [store = core_.parts().store, statistics = core_.platform().statistics, &runtime = core_.runtime()] {
        // One copy of the list serves all three lookups, so they see the same catalogue.
        const auto widgets = store->list().widgets;
        // Both are sampled on every pass, so their rates stay current.
        JSONValue cpu = statistics->cpuPayload();
        JSONValue memory = statistics->memoryPayload();
        if (auto id = firstNamed(widgets, std::array<std::string_view, 1>{"CPU"})) {
          changeApplied(store->setData(*id, std::move(cpu), runtime.now()), "CPU push id=" + *id);
        }
        if (auto id = firstNamed(widgets, std::array<std::string_view, 1>{"Memory"})) {
          changeApplied(store->setData(*id, std::move(memory), runtime.now()), "memory push id=" + *id);
        }
        if (auto id = firstNamed(widgets, std::array<std::string_view, 1>{"System"})) {
          // Unlike CPU and memory, the system payload is built only when a "System" widget exists.
          changeApplied(store->setData(*id, statistics->systemPayload(), runtime.now()), "system push id=" + *id);
        }
        return true;
      },
      [done](bool) { done(); });
}

void WidgetFeeds::launcherPass(Done done) {
  core_.inBackground(
      [store = core_.parts().store, &runtime = core_.runtime()] {
        const auto widgets = store->list().widgets;
        const auto apps = std::find_if(widgets.begin(), widgets.end(),
                                       [](const WidgetManifest& widget) { return widget.builtInSlug == launcherSlug; });
        // With no launcher installed there is nothing to push; the pass still ends with done.
        if (apps == widgets.end()) return true;
        // Read afresh each pass: applications come and go, and so do the
        // user's choices of default.
        const auto search = AppSearchPaths::fromEnvironment();
        JSONValue::Object openable;
        for (const auto& action : store->declaredActions(apps->id)) {
          // insert_or_assign means a repeated action id keeps the result of its last declaration.
          openable.insert_or_assign(action.actionId, JSONValue(opensHere(action.capability, search)));
        }
        JSONValue payload(JSONValue::Object{{"openable", JSONValue(std::move(openable))}});
        // An unchanged map is not written again, so a pass that finds nothing new makes no store
        // change.
        if (auto current = store->data(apps->id); current && current->data == payload) return true;
        changeApplied(store->setData(apps->id, std::move(payload), runtime.now()), "launcher push id=" + apps->id);
        return true;
      },
      [done](bool) { done(); });
}

}  // namespace dovel
