// The catalogue: the refresh step, seeding the tap demo, deleting widgets.
#include "Dovel/Widgets/WidgetService.hpp"

#include "Dovel/Core/ChangeOutcome.hpp"
#include "DovelServer/Catalogue/HubStore.hpp"

namespace dovel {

// The hint flag starts from the stored setting, so a dismissal made in an earlier run stays
// dismissed.
WidgetService::WidgetService(HubController& core)
    : core_(core), didShowWidgetHint_(core.settings().didShowWidgetHint()) {}

void WidgetService::applyRefresh(RefreshSnapshot& snapshot) {
  // The comparison has to come before the move below, which leaves the snapshot's list in an
  // unspecified state. updatesAvailableCount is recomputed only when the list actually changed.
  const bool changed = widgets_.value() != snapshot.catalogue.widgets;
  widgets_.assign(std::move(snapshot.catalogue.widgets));
  if (changed) updatesAvailableCount_.assign(countUpdates());
  activeWidgetId_.assign(std::move(snapshot.catalogue.activeWidgetId));
}

void WidgetService::dismissWidgetHint() {
  // Persisted first, then published to anyone observing didShowWidgetHint_.
  core_.settings().setDidShowWidgetHint(true);
  didShowWidgetHint_.assign(true);
}

void WidgetService::seedTapDemo(Done done) {
  // Every early end is silent: an agent may have published first, and a
  // build without the document simply has no demo.
  core_.inBackground(
      [store = core_.parts().store, htmlResource = core_.config().htmlResource] {
        // A catalogue that already holds any widget means nothing is seeded, and the refresh still
        // follows.
        if (!store->list().widgets.empty()) return false;
        auto html = htmlResource("interactive-widget");
        if (!html) return false;
        // Without a built-in row for the slug, the demo is recorded as version 1.
        const auto* row = builtInWidget("tap-demo");
        auto id = store->publish("Tap demo", *html,
                                 {.icon = WidgetIcon{WidgetIcon::Kind::sfSymbol, "hand.rays.fill"},
                                  .builtInSlug = "tap-demo",
                                  .builtInVersion = row ? row->version : 1});
        // The completion ignores this bool and refreshes whether the publish succeeded or not.
        return id || changeApplied(id.error(), "adding the tap demo");
      },
      [this, done](bool) { core_.refresh(done); });
}

void WidgetService::deleteWidget(const std::string& widgetId, Done done) {
  // The id is captured by value because the background task can outlive the caller's string. The
  // refresh runs whatever the delete returned.
  core_.inBackground([store = core_.parts().store,
                      widgetId] { return changeApplied(store->delete_(widgetId), "deleting widget " + widgetId); },
                     [this, done](bool) { core_.refresh(done); });
}

}  // namespace dovel
